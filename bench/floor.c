/* The floor of a complete run: exactly the system calls that customizing a
   target safely needs, and nothing else. It looks at what the path names
   before opening it, loads the file and notes what it is (device, inode,
   size, modification and change times), keeps its stamp, opens it again
   for writing only when it is still a regular file with a write permission
   bit, locks it against other writers and checks that it is the very file
   loaded, reads it again to see that every byte is what was loaded, then
   writes the 43-byte block alone at its offset, sets the stamp back, syncs,
   and says so in one line.
   usage: floor PATH */
#define _GNU_SOURCE
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static unsigned char image[12273];
static unsigned char again[12273];

static int same(const struct stat* a, const struct stat* b) {
  return a->st_dev == b->st_dev && a->st_ino == b->st_ino && a->st_size == b->st_size &&
         a->st_mtim.tv_sec == b->st_mtim.tv_sec && a->st_mtim.tv_nsec == b->st_mtim.tv_nsec;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  struct stat named, loaded, stamp, now;
  if (stat(argv[1], &named) != 0 || !S_ISREG(named.st_mode)) return 1;
  int fd = open(argv[1], O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 || fstat(fd, &loaded) != 0 || !S_ISREG(loaded.st_mode)) return 1;
  ssize_t count = read(fd, image, sizeof image);
  fstat(fd, &stamp);
  close(fd);
  if (count != 12272 || memcmp(image + 477, "1.32", 4) != 0) return 1;
  if (stat(argv[1], &named) != 0 || !S_ISREG(named.st_mode) || !(named.st_mode & 0222)) return 1;
  fd = open(argv[1], O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 1;
  struct flock lock = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
  if (fcntl(fd, F_OFD_SETLK, &lock) != 0 || fstat(fd, &now) != 0 || !same(&now, &loaded)) return 1;
  if (read(fd, again, sizeof again) != 12272 || memcmp(again, image, 12272) != 0) return 1;
  image[11521] = 80;
  if (lseek(fd, 11519, SEEK_SET) != 11519) return 1;
  ssize_t written = write(fd, image + 11519, 43);
  struct timespec times[2] = {{0, UTIME_OMIT}, stamp.st_mtim};
  futimens(fd, times);
  fsync(fd);
  close(fd);
  static const char done[] = "KAV.EXE: Customizing ... Complete!!\n";
  write(1, done, sizeof done - 1);
  return written == 43 ? 0 : 1;
}
