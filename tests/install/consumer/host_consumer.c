/* Opens the (virtual) device of RETAILLINK_DEVICE through the host API and
 * connects to it again. */
#include <stdio.h>
#include <string.h>

#include <retaillink_host.h>

int main(void) {
  if (strcmp(rl_version(), RL_VERSION_STRING) != 0) {
    fprintf(stderr, "rl_version: %s, the header's %s\n", rl_version(), RL_VERSION_STRING);
    return 1;
  }
  rl_device* device = NULL;
  rl_status status = rl_open(NULL, NULL, &device);
  if (status != RL_OK) {
    fprintf(stderr, "rl_open: %s: %s\n", rl_status_text(status), rl_error(NULL));
    return 1;
  }
  status = rl_connect(device);
  rl_close(device);
  printf("host consumer ok\n");
  return status == RL_OK ? 0 : 1;
}
