/* The floor of a complete run: exactly the system calls that customizing a
   target needs, and nothing else. It loads the file, keeps its stamp,
   writes the image back in place with the 43-byte block changed, sets the
   stamp back, syncs, and says so in one line.
   usage: floor PATH */
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static unsigned char image[12273];

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  ssize_t count = read(fd, image, sizeof image);
  struct stat status;
  fstat(fd, &status);
  close(fd);
  if (count != 12272 || memcmp(image + 477, "1.32", 4) != 0) return 1;
  image[11521] = 80;
  fd = open(argv[1], O_WRONLY);
  if (fd < 0) return 1;
  ssize_t written = write(fd, image, 12272);
  struct timespec times[2] = {{0, UTIME_OMIT}, status.st_mtim};
  futimens(fd, times);
  fsync(fd);
  close(fd);
  static const char done[] = "KAV.EXE: Customizing ... Complete!!\r\n";
  write(1, done, sizeof done - 1);
  return written == 12272 ? 0 : 1;
}
