/* Connects to the device, announces a file as goods data and sends it. */
#include <stdio.h>

#include "retaillink.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  int rc = AttemptConnection();
  printf("AttemptConnection: %d\n", rc);
  if (rc != 0) return 1;
  rc = ItemDownloadCMD(argv[1]);
  printf("ItemDownloadCMD: %d\n", rc);
  if (rc != 0) return 1;
  rc = Transferfile(argv[1]);
  printf("Transferfile: %d\n", rc);
  USB_Close();
  return rc == 0 ? 0 : 1;
}
