/* Connects to the (virtual) device and announces an upload. */
#include <stdio.h>
#include <string.h>

#include <retaillink.h>

int main(void) {
  if (strcmp(test(), "\xB2\xE2\xCA\xD4\xB3\xC9\xB9\xA6") != 0) return 1;
  int rc = AttemptConnection();
  if (rc != 0) {
    fprintf(stderr, "AttemptConnection: %d\n", rc);
    return 1;
  }
  rc = UploadCMD(3);
  USB_Close();
  printf("consumer ok\n");
  return rc;
}
