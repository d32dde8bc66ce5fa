// Linked into every test program: before anything else runs, the program gets a home folder and
// XDG folders of its own in a new temporary folder, removed again when the program ends. So no
// test, and nothing Qt does for a test (settings, the Trash, test-mode paths), writes into the
// real user's home.

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class TestEnvironment
{
public:
    TestEnvironment()
    {
        const char *temp = std::getenv("TMPDIR");
        std::string pattern = (temp && *temp ? std::string(temp) : std::string("/tmp")) +
                              "/yestercopy-test-home-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("cannot make a home folder for the test");
            std::exit(1);
        }
        m_root = pattern;
        setFolder("HOME", "/home");
        setFolder("XDG_CONFIG_HOME", "/home/.config");
        setFolder("XDG_DATA_HOME", "/home/.local/share");
        setFolder("XDG_CACHE_HOME", "/home/.cache");
        setFolder("XDG_STATE_HOME", "/home/.local/state");
        setFolder("XDG_RUNTIME_DIR", "/runtime");
    }

    ~TestEnvironment()
    {
        // Depth first, never following a link or entering another file system (a mount a
        // test left behind keeps what it shows).
        ::nftw(
            m_root.c_str(),
            [](const char *path, const struct stat *, int, struct FTW *) {
                ::remove(path);
                return 0;
            },
            16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
    }

    TestEnvironment(const TestEnvironment &) = delete;
    TestEnvironment &operator=(const TestEnvironment &) = delete;

private:
    void setFolder(const char *variable, const char *relative)
    {
        const std::string path = m_root + relative;
        for (std::size_t end = m_root.size() + 1; end <= path.size(); ++end) {
            if (end == path.size() || path[end] == '/')
                ::mkdir(path.substr(0, end).c_str(), 0700);
        }
        ::setenv(variable, path.c_str(), 1);
    }

    std::string m_root;
};

const TestEnvironment environment;

} // namespace
