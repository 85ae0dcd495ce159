// Start-up of the desktop program against the floor of any program on its
// webview (bare-window: one QWebEngineView window showing a small local
// page), side by side in one run.
//
// usage: startup-bench --desktop PATH --bare PATH [--runs N] [--settle-ms MS]
//                      [--frames DIR]
//
// Each launch runs under an X server of the benchmark's own and is timed from
// the exec to the first complete, stable frame: the screen is read from the
// X server every few milliseconds, and the frame that then stays unchanged
// for the settle time counts from the moment it first appeared. A frame
// drawn in parts (the window, then the page, then what the page waits for)
// counts only once its last part is there. The memory of a launch is the
// proportional set size of the program and every process it started (the
// webview's), read once the frame has settled.
//
// A fresh profile is a home folder of its own, empty; a returning one is the
// home of each program's first launch, used again. The programs take turns,
// and the one that goes first changes every round, so that a machine whose
// load changes during the run slows both alike; the load average is printed
// before and after.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;
constexpr auto kPollEvery = milliseconds(4);
constexpr auto kLaunchTimeout = milliseconds(60000);
constexpr auto kEndTimeout = milliseconds(5000);

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "startup-bench: %s\n", why.c_str());
    std::exit(1);
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// An X server of the benchmark's own, on a display it picks itself.
class XServer final {
public:
    XServer() {
        int fds[2];
        if (pipe(fds) != 0) {
            die("no pipe for the X server");
        }
        m_pid = fork();
        if (m_pid < 0) {
            die("cannot start Xvfb");
        }
        if (m_pid == 0) {
            dup2(fds[1], 3);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            const std::string screen =
                std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            die("Xvfb did not start (is it installed?)");
        }
        m_name = ":" + number;
        m_display = XOpenDisplay(m_name.c_str());
        if (m_display == nullptr) {
            die("cannot open the X display " + m_name);
        }
        if (!XShmQueryExtension(m_display)) {
            die("the X server has no shared-memory images");
        }
        const int screen = DefaultScreen(m_display);
        m_root = RootWindow(m_display, screen);
        // The pointer away from where the windows open, so that nothing is
        // drawn hovered.
        XWarpPointer(m_display, None, m_root, 0, 0, 0, 0, kScreenWidth - 1, kScreenHeight - 1);
        m_image = XShmCreateImage(m_display, DefaultVisual(m_display, screen),
                                  static_cast<unsigned>(DefaultDepth(m_display, screen)), ZPixmap,
                                  nullptr, &m_shm, kScreenWidth, kScreenHeight);
        m_shm.shmid =
            shmget(IPC_PRIVATE, static_cast<std::size_t>(m_image->bytes_per_line) * kScreenHeight,
                   IPC_CREAT | 0600);
        m_shm.shmaddr = m_image->data = static_cast<char*>(shmat(m_shm.shmid, nullptr, 0));
        m_shm.readOnly = False;
        XShmAttach(m_display, &m_shm);
        XSync(m_display, False);
        shmctl(m_shm.shmid, IPC_RMID, nullptr);
    }

    ~XServer() {
        XShmDetach(m_display, &m_shm);
        XDestroyImage(m_image);
        shmdt(m_shm.shmaddr);
        XCloseDisplay(m_display);
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }

    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& name() const { return m_name; }
    pid_t pid() const { return m_pid; }

    // A digest of what the screen shows now.
    std::uint64_t frame() {
        XShmGetImage(m_display, m_root, m_image, 0, 0, AllPlanes);
        const auto* words = reinterpret_cast<const std::uint64_t*>(m_image->data);
        const std::size_t count =
            static_cast<std::size_t>(m_image->bytes_per_line) * kScreenHeight / 8;
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (std::size_t i = 0; i < count; ++i) {
            h = (h ^ words[i]) * 0x100000001b3ull;
        }
        return h;
    }

    // The frame read last, as a PPM image.
    void save(const fs::path& path) const {
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << kScreenWidth << " " << kScreenHeight << "\n255\n";
        for (int y = 0; y < kScreenHeight; ++y) {
            for (int x = 0; x < kScreenWidth; ++x) {
                const unsigned long pixel = XGetPixel(m_image, x, y);
                const char rgb[3] = {static_cast<char>((pixel >> 16) & 255),
                                     static_cast<char>((pixel >> 8) & 255),
                                     static_cast<char>(pixel & 255)};
                out.write(rgb, 3);
            }
        }
    }

private:
    pid_t m_pid = -1;
    std::string m_name;
    Display* m_display = nullptr;
    Window m_root = 0;
    XImage* m_image = nullptr;
    XShmSegmentInfo m_shm{};
};

struct Program {
    std::string label;
    std::string path;
    fs::path returning_home;  // made by its first launch
};

struct Memory {
    double pss_mib = 0;
    double uss_mib = 0;
    double dirty_mib = 0;
};

struct Launch {
    double frame_ms = 0;
    Memory memory;
    std::size_t processes = 0;
};

// Every process whose parent chain leads to `root`, `root` included.
std::vector<pid_t> process_tree(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> parents;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        parents.emplace_back(static_cast<pid_t>(std::stol(name)), ppid);
    }
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (const auto& [pid, ppid] : parents) {
            if (ppid == tree[i]) {
                tree.push_back(pid);
            }
        }
    }
    return tree;
}

// PSS divides each shared page among every process that maps it, on the
// whole machine: the webview's libraries count for less while other copies
// of it run, and USS (the pages no other process maps) counts them whole
// while none does. The dirty part of PSS (the pages the programs wrote,
// shared only within their own tree or with the X server) moves with
// neither, so it is printed beside.
Memory memory_of(const std::vector<pid_t>& pids) {
    double pss_kib = 0;
    double uss_kib = 0;
    double dirty_kib = 0;
    for (const pid_t pid : pids) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) {
                continue;
            }
            const std::string key = line.substr(0, colon);
            if (key == "Pss") {
                pss_kib += std::stod(line.substr(colon + 1));
            } else if (key == "Pss_Dirty") {
                dirty_kib += std::stod(line.substr(colon + 1));
            }
            if (key == "Private_Clean" || key == "Private_Dirty") {
                uss_kib += std::stod(line.substr(colon + 1));
            }
        }
    }
    return {pss_kib / 1024.0, uss_kib / 1024.0, dirty_kib / 1024.0};
}

void end_launch(pid_t pid, const std::vector<pid_t>& tree) {
    kill(-pid, SIGTERM);
    for (const pid_t p : tree) {
        kill(p, SIGTERM);
    }
    const auto deadline = Clock::now() + kEndTimeout;
    bool ended = false;
    while (!ended && Clock::now() < deadline) {
        ended = waitpid(pid, nullptr, WNOHANG) == pid;
        std::this_thread::sleep_for(milliseconds(10));
    }
    if (!ended) {
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // The webview's processes, which the benchmark adopts once their
    // parent has gone; the next launch must not share the machine with them.
    for (const pid_t p : tree) {
        kill(p, SIGKILL);
    }
    const auto reap_until = Clock::now() + kEndTimeout;
    while (Clock::now() < reap_until) {
        bool alive = false;
        for (const pid_t p : tree) {
            if (p != pid && waitpid(p, nullptr, WNOHANG) == 0) {
                alive = true;
            }
        }
        if (!alive) {
            break;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
}

// With `frames`, each new frame is also written there as a PPM image.
Launch launch(XServer& x, const Program& program, const fs::path& home, milliseconds settle,
              const fs::path& frames) {
    static int frame_count = 0;
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all);
    const std::uint64_t empty = x.frame();
    const fs::path log = home / (program.label + ".log");

    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        die("cannot start " + program.path);
    }
    if (pid == 0) {
        setpgid(0, 0);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
        setenv("DISPLAY", x.name().c_str(), 1);
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(out, 1);
        dup2(out, 2);
        execl(program.path.c_str(), program.path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(pid, pid);

    std::uint64_t last = empty;
    Clock::time_point changed = start;
    for (;;) {
        const std::uint64_t now_frame = x.frame();
        const Clock::time_point now = Clock::now();
        if (now_frame != last) {
            last = now_frame;
            changed = now;
            if (!frames.empty()) {
                const double at = std::chrono::duration<double, std::milli>(now - start).count();
                std::printf("    %s: a new frame at %.0f ms\n", program.label.c_str(), at);
                x.save(frames / (program.label + "-" + std::to_string(++frame_count) + "-" +
                                 std::to_string(static_cast<int>(at)) + "ms.ppm"));
            }
        } else if (last != empty && now - changed >= settle) {
            break;
        }
        if (now - start > kLaunchTimeout) {
            end_launch(pid, process_tree(pid));
            die(program.label + " showed no stable frame; its output is in " + log.string());
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            die(program.label + " ended during start-up; its output is in " + log.string());
        }
        std::this_thread::sleep_for(kPollEvery);
    }
    const std::vector<pid_t> tree = process_tree(pid);
    Launch result;
    result.frame_ms = std::chrono::duration<double, std::milli>(changed - start).count();
    result.memory = memory_of(tree);
    result.processes = tree.size();
    end_launch(pid, tree);
    return result;
}

// The value a fraction `q` of the way through the sorted values, between
// the two nearest ones.
double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const double at = q * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(at);
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (at - static_cast<double>(below));
}

double median(const std::vector<double>& values) {
    return quantile(values, 0.5);
}

// One program's launches of one kind (fresh or returning).
struct Series {
    std::vector<double> ms, pss, uss, dirty;
    void add(const Launch& l) {
        ms.push_back(l.frame_ms);
        pss.push_back(l.memory.pss_mib);
        uss.push_back(l.memory.uss_mib);
        dirty.push_back(l.memory.dirty_mib);
    }
};

// The quartiles, as "q1-q3".
std::string quartiles(const std::vector<double>& values, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, quantile(values, 0.25), quantile(values, 0.75));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::string desktop;
    std::string bare;
    fs::path frames;
    int runs = 5;
    int settle_ms = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const std::string value = argv[i + 1];
        if (flag == "--desktop") {
            desktop = value;
        } else if (flag == "--bare") {
            bare = value;
        } else if (flag == "--runs") {
            runs = std::max(1, std::atoi(value.c_str()));
        } else if (flag == "--settle-ms") {
            settle_ms = std::max(100, std::atoi(value.c_str()));
        } else if (flag == "--frames") {
            frames = value;
            fs::create_directories(frames);
        } else {
            die("unknown option " + flag);
        }
    }
    if (desktop.empty() || bare.empty()) {
        die("usage: startup-bench --desktop PATH --bare PATH [--runs N] [--settle-ms MS] "
            "[--frames DIR]");
    }
    // The webview's processes outlive the program by a moment; adopted, they
    // are the benchmark's to end and reap.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    std::printf("startup-bench: %d alternated runs of each, settled %d ms\n", runs, settle_ms);
    std::printf("load average before: %s\n", load_average().c_str());
    std::fflush(stdout);

    char scratch_template[] = "/tmp/qv-startup-XXXXXX";
    if (mkdtemp(scratch_template) == nullptr) {
        die("no scratch folder");
    }
    const fs::path scratch(scratch_template);
    const std::array<Program, 2> programs{
        Program{"bare-window", bare, scratch / "bare-returning"},
        Program{"desktop", desktop, scratch / "desktop-returning"}};
    std::array<Series, 2> fresh;
    std::array<Series, 2> returning;
    {
        XServer x;
        const milliseconds settle(settle_ms);
        // The first launch of each makes its returning profile and loads
        // its files into the page cache; it is not counted.
        for (const Program& p : programs) {
            (void)launch(x, p, p.returning_home, settle, frames);
        }
        for (int round = 0; round < runs; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                const auto which = static_cast<std::size_t>((round + turn) % 2);
                const Program& p = programs[which];
                const fs::path home = scratch / ("fresh-" + std::to_string(round));
                const Launch f = launch(x, p, home, settle, frames);
                fs::remove_all(home);
                const Launch r = launch(x, p, p.returning_home, settle, frames);
                fresh[which].add(f);
                returning[which].add(r);
                std::printf(
                    "  round %d %-12s fresh %6.0f ms, PSS %6.1f MiB (dirty %5.1f), USS %6.1f "
                    "MiB, %zu processes; returning %6.0f ms, PSS %6.1f MiB (dirty %5.1f), USS "
                    "%6.1f MiB, %zu processes; load %s\n",
                    round + 1, p.label.c_str(), f.frame_ms, f.memory.pss_mib, f.memory.dirty_mib,
                    f.memory.uss_mib, f.processes, r.frame_ms, r.memory.pss_mib, r.memory.dirty_mib,
                    r.memory.uss_mib, r.processes, load_average().c_str());
                std::fflush(stdout);
            }
        }
    }
    fs::remove_all(scratch);

    // Beside the ratio of the medians, the median of each round's own
    // ratio: the two launches of a round are a few seconds apart, so a load
    // that drifts over the run moves both of them alike.
    const auto row = [](const char* what, const std::vector<double>& floor,
                        const std::vector<double>& ours, const char* unit) {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < floor.size(); ++i) {
            ratios.push_back(ours[i] / floor[i]);
        }
        const bool ms = std::strcmp(unit, "ms") == 0;
        const char* spread = ms ? "%.0f-%.0f" : "%.1f-%.1f";
        std::printf("%-26s %7.1f %-3s %-13s %7.1f %-3s %-13s %5.2fx  %5.2fx %s\n", what,
                    median(floor), unit, quartiles(floor, spread).c_str(), median(ours), unit,
                    quartiles(ours, spread).c_str(), median(ours) / median(floor), median(ratios),
                    quartiles(ratios, "%.2f-%.2f").c_str());
    };
    std::printf(
        "\nmedians, quartiles         bare-window                   desktop                   "
        "ratio   per round\n");
    row("first frame, fresh", fresh[0].ms, fresh[1].ms, "ms");
    row("first frame, returning", returning[0].ms, returning[1].ms, "ms");
    row("memory (PSS), fresh", fresh[0].pss, fresh[1].pss, "MiB");
    row("memory (PSS), returning", returning[0].pss, returning[1].pss, "MiB");
    row("dirty PSS, fresh", fresh[0].dirty, fresh[1].dirty, "MiB");
    row("dirty PSS, returning", returning[0].dirty, returning[1].dirty, "MiB");
    row("memory (USS), fresh", fresh[0].uss, fresh[1].uss, "MiB");
    row("memory (USS), returning", returning[0].uss, returning[1].uss, "MiB");
    std::printf("load average after: %s\n", load_average().c_str());
    return 0;
}
