/* Loaded (LD_PRELOAD) into the programs of a simulated host when the test runs in
 * an unprivileged user namespace that maps only the test's own user: there the
 * kernel refuses setgroups() outright, and daemons that drop their supplementary
 * groups before changing user (rpcbind) would end. Dropping every supplementary
 * group is already the state of such a namespace, so that call succeeds; any
 * other is refused as before. */
#define _GNU_SOURCE
#include <errno.h>
#include <grp.h>
#include <stddef.h>

int setgroups(size_t size, const gid_t* list) {
  (void)list;
  if (size == 0) return 0;
  errno = EPERM;
  return -1;
}
