// The POSIX host's own path: the started name, looked up in PATH, made
// absolute by the letter; every bound of its buffers on each side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/posix/own_path.hpp"

namespace {

std::string Absolute(const std::string& given, const std::string& from) {
  char path[PATH_MAX];
  size_t length = AbsolutePath(given.c_str(), from.c_str(), path);
  return length == 0 ? "" : std::string(path, length);
}

std::string Repeated(const std::string& part, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i)
    text += part;
  return text;
}

}  // namespace

// The path buffer holds PATH_MAX bytes with the terminator: 4,095 bytes of
// path at the most. The name and the working folder are joined in room for
// twice that.
TEST(OwnPath, AbsoluteByTheLetterAndWithinItsRoom) {
  const std::string folder = "/" + std::string(2000, 'f');
  const struct {
    const char* name;
    std::string given;
    std::string from;
    std::string path;
  } cases[] = {
      {"relative", "KAVCONF.EXE", "/dos/tools", "/dos/tools/KAVCONF.EXE"},
      {"dots by the letter", "./a/../b/./KAVCONF.EXE", "/x", "/x/b/KAVCONF.EXE"},
      {"absolute, the folder unread", "/dos//KAV.EXE", "/elsewhere", "/dos/KAV.EXE"},
      {"above the root", "../../..", "/a", "/"},
      {"the root itself", "/", "/x", "/"},
      {"the root through a name", "/a/..", "/x", "/"},
      // The folder, "/" and the name: PATH_MAX - 2 bytes, PATH_MAX - 1 and PATH_MAX.
      {"one byte short of the room", std::string(PATH_MAX - 3 - folder.size(), 'g'), folder,
       folder + "/" + std::string(PATH_MAX - 3 - folder.size(), 'g')},
      {"the room exactly", std::string(PATH_MAX - 2 - folder.size(), 'g'), folder,
       folder + "/" + std::string(PATH_MAX - 2 - folder.size(), 'g')},
      {"one byte beyond the room", std::string(PATH_MAX - 1 - folder.size(), 'g'), folder, ""},
      // Joined, the folder, "/" and the name fill 2 x PATH_MAX - 1 bytes: they fit.
      {"joined at its room", Repeated("../", (2 * PATH_MAX - 5) / 3) + "b", "/a", "/b"},
      {"joined beyond its room", Repeated("../", (2 * PATH_MAX - 5) / 3) + "bb", "/a", ""},
      // A working folder that no path can be, whatever the name.
      {"the folder longer than a path", "KAV.EXE", "/" + std::string(PATH_MAX - 1, 'f'), ""},
      {"the folder longer than a path, the name going up", "../KAV.EXE",
       "/" + std::string(PATH_MAX, 'f'), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Absolute(c.given, c.from), c.path) << c.name;
  }
  EXPECT_EQ(Absolute(std::string(PATH_MAX - 2 - folder.size(), 'g'), folder).size(),
            size_t{PATH_MAX - 1});
}

namespace {

// A folder of the given length made under a fresh one in /tmp, from parts
// short enough for any filesystem; the files are made in it by the test.
class DeepFolder {
 public:
  explicit DeepFolder(size_t length) {
    char top[] = "/tmp/kavownXXXXXX";
    root_ = mkdtemp(top);
    path_ = root_;
    while (path_.size() < length) {
      size_t part = std::min<size_t>(200, length - path_.size() - 1);
      if (part == 0) part = 1;  // a last part of one byte, when one is left
      path_.append(1, '/').append(part, 'd');
      mkdir(path_.c_str(), 0755);
    }
  }
  ~DeepFolder() {
    std::string command = "rm -rf " + root_;
    (void)!system(command.c_str());
  }
  const std::string& path() const { return path_; }

  // A file that may be run, by a relative name from the folder above, so
  // that its whole path may be as long as the system takes.
  void MakeProgram(const std::string& name) const {
    std::string above = path_.substr(0, path_.rfind('/'));
    std::string last = path_.substr(path_.rfind('/') + 1);
    int folder = open(above.c_str(), O_RDONLY | O_DIRECTORY);
    int within = openat(folder, last.c_str(), O_RDONLY | O_DIRECTORY);
    int file = openat(within, name.c_str(), O_CREAT | O_WRONLY, 0755);
    close(file);
    close(within);
    close(folder);
  }

 private:
  std::string root_;
  std::string path_;
};

}  // namespace

// A folder of PATH and the name, joined with "/", must fit the found name's
// room, PATH_MAX bytes with the terminator.
TEST(OwnPath, ASearchPathFolderAndTheNameFillTheFoundNamesRoom) {
  const std::string name = "KAVCONF.EXE";
  const struct {
    const char* name;
    size_t joined;  // the folder, "/" and the name
    bool found;
  } cases[] = {
      {"one byte short", PATH_MAX - 2, true},
      {"exactly", PATH_MAX - 1, true},
      {"one byte over", PATH_MAX, false},
  };
  for (const auto& c : cases) {
    DeepFolder folder(c.joined - 1 - name.size());
    ASSERT_EQ(folder.path().size() + 1 + name.size(), c.joined) << c.name;
    folder.MakeProgram(name);
    char found[PATH_MAX];
    std::string search = "/nonexistent:" + folder.path();
    EXPECT_EQ(FoundInSearchPath(name.c_str(), search.c_str(), found), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(std::string(found), folder.path() + "/" + name) << c.name;
    }
  }
}

TEST(OwnPath, TheStartedNameIsLookedUpWhenItHasNoSlash) {
  DeepFolder folder(40);
  folder.MakeProgram("KAVCONF.EXE");
  char path[PATH_MAX];
  std::string search = "/nonexistent::" + folder.path();
  ASSERT_EQ(StartedPath("KAVCONF.EXE", search.c_str(), path), folder.path().size() + 12);
  EXPECT_EQ(std::string(path), folder.path() + "/KAVCONF.EXE");
  EXPECT_EQ(StartedPath("KAVCONF.EXE", nullptr, path), 0u);
  EXPECT_EQ(StartedPath("", search.c_str(), path), 0u);
  EXPECT_EQ(StartedPath(nullptr, search.c_str(), path), 0u);
  // A name that resolves to "/" names no regular file.
  EXPECT_EQ(StartedPath("/../", search.c_str(), path), 0u);
}
