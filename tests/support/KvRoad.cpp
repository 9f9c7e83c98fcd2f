/*
 * Drives the real kv program from a test the way a person would: it starts a screen and three peer
 * processes, spawns the program with a home folder of its own, feeds it pointer and keyboard
 * input, and reads back pictures, log lines and frame counts. Start comes before StartKv, which
 * hands the peers' ports to the program, and FindGameWindow then sets m_window, which clicks,
 * screenshots and frame counts rely on. Many of the waits run through one polling helper that
 * stretches its bound on a slow machine. Running() reaps the program and stores its exit code, so
 * waits that poll it notice when the program ends. The free functions compare, cut and alter
 * pictures and keep reference pictures on disk.
 */
#include "KvRoad.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "Client/Main/MainServers.h"
#include "support/KvContentSet.h"
#include "support/Shell.h"
#include "support/Spawn.h"
#include "support/SourceTree.h"

namespace {

namespace fs = std::filesystem;

// An array and not a pointer, so that sizeof gives its length when Milestones() steps past it to
// the number.
constexpr char MILESTONE[] = "Milestone ";

void Sleep(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Polls every pollMs until done() holds; false once stopped() does (may be
// null) or the time is up. timeoutMs is the bound on a quiet machine: when it
// has passed, the machine's slowdown is measured and the bound becomes that
// many times as long, so that a start-up that a loaded machine drags out
// (the heaviest tests starting at once) is waited for, and only a stalled
// road fails.
bool WaitScaled(const std::function<bool()>& done, const std::function<bool()>& stopped, uint32_t timeoutMs,
                uint32_t pollMs) {
    const double start = KvNowMs();
    double       bound = timeoutMs;
    bool         scaled = false;
    while (!done()) {
        // done() is asked once more after a stop: what is awaited may have come about between the
        // two questions, just before the program ended.
        if (stopped && stopped())
            return done();
        if (KvNowMs() - start >= bound) {
            // The bound has been stretched already, so this is the end. The slowdown is measured
            // at most once a wait, and not at all in a wait that ends within timeoutMs.
            if (scaled)
                return false;
            scaled = true;
            // The bound still counts from the first start: with 30000 ms and a slowdown of 4 it
            // becomes 120000, of which 90000 are left. The continue asks done() again before the
            // new bound is tested, so something that finished during the measuring still counts.
            bound *= KvMachineSlowdown();
            continue;
        }
        Sleep(pollMs);
    }
    return true;
}

// The program's frame lines (KV_FRAME_LOG) from a place of its log on: how
// many, the frames and seconds they count, and the pass and swap times
// summed over their frames.
constexpr char FRAME_LINE[] = "Perf: Frames: ";
// passMs and swapMs are totals here, not averages: each line's average is multiplied by its
// frames, so that RateOf can divide by all the frames and a line with many of them weighs more.
struct FrameLines {
    size_t lines  = 0;
    double frames = 0, seconds = 0, passMs = 0, swapMs = 0;
};

// Adds up the frame lines that begin at from or later; a from past the end gives zeros. A line
// that yields fewer than four values, such as one cut off before its swap time, is skipped whole.
FrameLines SumFrameLines(const std::string& log, size_t from) {
    FrameLines sum;
    for (size_t at = from; at < log.size() && (at = log.find(FRAME_LINE, at)) != std::string::npos; ++at) {
        unsigned n = 0;
        double   s = 0, p = 0, w = 0;
        if (std::sscanf(log.c_str() + at, "Perf: Frames: %u presented in %lf s, pass %lf ms, swap %lf ms", &n, &s,
                        &p, &w) != 4)
            continue;
        ++sum.lines;
        // 10 frames at 2 ms and 30 frames at 4 ms sum to 140 ms over 40 frames, so RateOf gives
        // 3.5 ms a frame and not the plain mean of 3.
        sum.frames += n, sum.seconds += s, sum.passMs += p * n, sum.swapMs += w * n;
    }
    return sum;
}

// logged tells a log without frame lines from one whose lines count nothing. Without frames or
// seconds the rates keep their defaults and nothing is divided by zero.
KvFrameRate RateOf(const FrameLines& lines) {
    KvFrameRate rate;
    rate.logged = lines.lines > 0;
    if (lines.frames > 0 && lines.seconds > 0) {
        rate.perSecond = lines.frames / lines.seconds;
        rate.passMs    = lines.passMs / lines.frames;
        rate.swapMs    = lines.swapMs / lines.frames;
    }
    return rate;
}

// The last bytes of a text, whole lines.
std::string Tail(const std::string& text, size_t bytes) {
    if (text.size() <= bytes)
        return text;
    // The cut mostly falls inside a line, so the result begins after the next line break. If none
    // follows, the last line alone fills the space and is cut in its middle.
    size_t from = text.find('\n', text.size() - bytes);
    return from == std::string::npos ? text.substr(text.size() - bytes) : text.substr(from + 1);
}

}  // namespace

// Measures the difference twice: the mean over all channel bytes with the sign dropped, and the
// largest average of a block with the sign kept, along with that block's corner. Pictures of
// unlike size, or without pixels, count as 255 in both, as far apart as bytes can be, so that a
// screenshot that failed is not taken for a match.
ShotDistance ShotCompare(const Shot& a, const Shot& b) {
    ShotDistance d;
    if (a.w != b.w || a.h != b.h || a.rgb.size() != b.rgb.size() || a.rgb.empty()) {
        d.mean = d.largest = 255;
        return d;
    }
    uint64_t sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i)
        sum += uint64_t(std::abs(int(a.rgb[i]) - int(b.rgb[i])));
    d.mean = double(sum) / double(a.rgb.size());
    // Signed differences averaged over a block: a few pixels of a moving edge
    // cancel or vanish in the block, a thing moved or missing does not.
    for (int32_t by = 0; by < a.h; by += KV_ROAD_BLOCK) {
        for (int32_t bx = 0; bx < a.w; bx += KV_ROAD_BLOCK) {
            int64_t channel[3] = {};
            // Counted, not taken as the block's area: min cuts the blocks at the right and bottom
            // edges short when the picture's size is no multiple of KV_ROAD_BLOCK.
            int32_t pixels     = 0;
            for (int32_t y = by; y < std::min(by + KV_ROAD_BLOCK, a.h); ++y) {
                for (int32_t x = bx; x < std::min(bx + KV_ROAD_BLOCK, a.w); ++x) {
                    size_t at = (size_t(y) * size_t(a.w) + size_t(x)) * 3;
                    for (int c = 0; c < 3; ++c)
                        channel[c] += int(a.rgb[at + c]) - int(b.rgb[at + c]);
                    ++pixels;
                }
            }
            // Each colour is averaged by itself, so that a gain in red is not cancelled by a loss
            // in blue. Plus 20 on one half of a block and minus 20 on the other gives 0; plus 20
            // on all of it gives 20.
            for (int64_t c : channel) {
                const double block = std::fabs(double(c) / pixels);
                // Of equally different blocks the first in reading order is the one named.
                if (block > d.largest) {
                    d.largest = block;
                    d.blockX  = bx;
                    d.blockY  = by;
                }
            }
        }
    }
    return d;
}

// Averages each square of 2 x 2 pixels into one, channel by channel. An odd last column or row is
// dropped, which keeps the reads inside the shot: 641 x 481 becomes 320 x 240.
Shot ShotHalf(const Shot& shot) {
    Shot half;
    half.w = shot.w / 2;
    half.h = shot.h / 2;
    half.rgb.resize(size_t(half.w) * size_t(half.h) * 3);
    for (int32_t y = 0; y < half.h; ++y) {
        for (int32_t x = 0; x < half.w; ++x) {
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int32_t dy = 0; dy < 2; ++dy)
                    for (int32_t dx = 0; dx < 2; ++dx)
                        sum += shot.rgb[((size_t(y) * 2 + dy) * size_t(shot.w) + size_t(x) * 2 + dx) * 3 + c];
                // The 2 rounds to the nearest value: 10, 10, 11 and 11 sum to 42 and give 11,
                // where plain division gives 10. Four times 255 gives 1022 / 4 = 255, so the
                // result still fits a byte.
                half.rgb[(size_t(y) * size_t(half.w) + size_t(x)) * 3 + c] = uint8_t((sum + 2) / 4);
            }
        }
    }
    return half;
}

// Gives the place of the last rest line in the log, or npos while the thing is not at rest. It
// counts as at rest when no moving line comes later and a frame line has been logged since. Both
// texts are sought behind a colon and a blank, so they must be the beginning of a milestone's
// name.
size_t KvCameraRestedAt(const std::string& log, const std::string& rest, const std::string& moving) {
    const size_t at    = log.rfind(": " + rest);
    const size_t moves = log.rfind(": " + moving);
    // moves needs its own test for npos: as the largest size_t it would compare as later than at.
    if (at == std::string::npos || (moves != std::string::npos && moves > at) ||
        log.find(" presented in ", at) == std::string::npos)
        return std::string::npos;
    return at;
}

// Also true when the icon was never shown at all. Otherwise the last "gone" must come after the
// last "shown" and have a frame line behind it, the same rule as for a camera at rest.
bool KvDownloadIconDown(const std::string& log) {
    return log.find(": download icon shown") == std::string::npos ||
           KvCameraRestedAt(log, "download icon gone", "download icon shown") != std::string::npos;
}

// A rectangle that reaches outside the shot, or a shot without pixels, gives an empty Shot, which
// ShotCompare then puts at 255 from anything.
Shot ShotCrop(const Shot& shot, int32_t x0, int32_t y0, int32_t w, int32_t h) {
    Shot part;
    if (shot.rgb.empty() || x0 < 0 || y0 < 0 || x0 + w > shot.w || y0 + h > shot.h)
        return part;
    part.w = w;
    part.h = h;
    part.rgb.resize(size_t(w) * size_t(h) * 3);
    // Row by row, since rows lie shot.w pixels apart in the source but w pixels apart in the part.
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(&part.rgb[size_t(y) * size_t(w) * 3], &shot.rgb[(size_t(y0 + y) * size_t(shot.w) + size_t(x0)) * 3],
                    size_t(w) * 3);
    return part;
}

namespace {

std::string RoadReferencePath(const std::string& folder, const std::string& name) {
    return (SourceTreePath("tests/support") / "../data" / folder / name).string() + ".rgb.gz";
}

// The file holds bare RGB bytes and no size, so w and h come from the caller and the number of
// bytes is all that is checked: 320 x 240 must give exactly 230400. A file that is missing,
// shorter or longer gives an empty Shot.
Shot ReadRoadReference(const std::string& path, int32_t w, int32_t h) {
    Shot   ref;
    gzFile in = gzopen(path.c_str(), "rb");
    if (!in)
        return ref;
    ref.rgb.resize(size_t(w) * size_t(h) * 3);
    const int read = gzread(in, ref.rgb.data(), unsigned(ref.rgb.size()));
    // One byte more would be a reference of another size.
    uint8_t extra = 0;
    const bool whole = read == int(ref.rgb.size()) && gzread(in, &extra, 1) == 0;
    gzclose(in);
    if (!whole)
        return Shot{};
    ref.w = w;
    ref.h = h;
    return ref;
}

}  // namespace

// The shot comes by value, so the caller's own picture stays as it was. The rectangle must lie
// inside it; that is for the caller to see to.
Shot ShotFilled(Shot shot, int32_t x0, int32_t y0, int32_t w, int32_t h, uint32_t rgb) {
    for (int32_t y = y0; y < y0 + h; ++y)
        for (int32_t x = x0; x < x0 + w; ++x) {
            uint8_t* p = &shot.rgb[(size_t(y) * size_t(shot.w) + size_t(x)) * 3];
            // rgb is 0xRRGGBB: 0xD4D0C8 is stored as the bytes D4, D0, C8, in the channel order of
            // a Shot.
            p[0] = uint8_t(rgb >> 16), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb);
        }
    return shot;
}

// Reads from the shot and writes to a copy, so source and target may overlap. Rows the rectangle
// has left keep their old pixels: with y0 10, h 5 and dy 2, rows 10 to 14 land on 12 to 16, while
// 10 and 11 stay. Both places must lie inside the picture.
Shot ShotMovedDown(const Shot& shot, int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t dy) {
    Shot moved = shot;
    for (int32_t y = y0; y < y0 + h; ++y)
        for (int32_t x = x0; x < x0 + w; ++x)
            for (int c = 0; c < 3; ++c)
                moved.rgb[(size_t(y + dy) * size_t(shot.w) + size_t(x)) * 3 + c] =
                    shot.rgb[(size_t(y) * size_t(shot.w) + size_t(x)) * 3 + c];
    return moved;
}

Shot RoadReferenceRead(const std::string& folder, const std::string& name, int32_t w, int32_t h) {
    return ReadRoadReference(RoadReferencePath(folder, name), w, h);
}

// References are kept at half size, so the result is to be compared with ShotHalf of the shot;
// against the shot itself ShotCompare would give 255 for the unlike sizes.
Shot RoadReference(const Shot& shot, const std::string& folder, const std::string& name) {
    const std::string path = RoadReferencePath(folder, name);
    Shot half = ShotHalf(shot);
    // The variable's presence is enough, whatever its value. The new file is read back like any
    // other, so the caller gets what a later run will get.
    if (std::getenv("KV_WRITE_REFERENCE")) {
        fs::create_directories(fs::path(path).parent_path());
        gzFile out = gzopen(path.c_str(), "wb9");
        if (out) {
            gzwrite(out, half.rgb.data(), unsigned(half.rgb.size()));
            gzclose(out);
        }
    }
    return ReadRoadReference(path, half.w, half.h);
}

// The folder is made here so that it is there when Start hands it to the screen; the screenshots
// are later read from it.
KvRoad::KvRoad() {
    m_fb = m_dir / "fb";
    fs::create_directory(m_fb);
}

// The program is ended first, so that its log and crash files no longer change while KeepRecords
// copies them. The bus and the peers that served it follow.
KvRoad::~KvRoad() {
    // m_kv is -1 once Running() or Terminate() has reaped the program, so no signal goes to a
    // process id that the system may have given to another process.
    if (m_kv > 0) {
        kill(m_kv, SIGKILL);
        WaitForExit(m_kv, 30);
    }
    if (::testing::Test::HasFailure())
        KeepRecords();
    if (m_bus > 0) {
        // The session's shell ends on this file; dbus-run-session then ends
        // its bus, and the keyring leaves with the bus.
        std::ofstream(m_dir / "bus-stop").put('\n');
        if (WaitForExit(m_bus, 30) < 0)
            kill(m_bus, SIGKILL);
    }
    // A stopped process runs no code, so a portal left paused by PausePortal must be continued
    // before it can end by itself.
    if (m_portal.pid > 0)
        kill(m_portal.pid, SIGCONT);
    for (PeerProcess* peer : {&m_file, &m_auth, &m_portal}) {
        if (peer->pid > 0)
            PeerProcessStop(peer);
    }
}

// Needs a file named kv in the current folder. The first step that fails ends the start, and what
// runs by then is left to the destructor. The arguments are kept because RestartAuth passes them
// to the peer again.
bool KvRoad::Start(const std::string& gameArgs) {
    m_gameArgs = gameArgs;
    if (!fs::exists("kv") || !m_x.Start(96, m_fb, m_screenW, m_screenH))
        return false;
    const std::string content = KvContentSet();
    if (content.empty())
        return false;
    return PeerProcessStart(&m_file, "--role file --content " + content) &&
           PeerProcessStart(&m_auth, "--role any --record " + (m_dir / "peer-record.txt") + " " + m_gameArgs) &&
           PeerProcessStart(&m_portal, "--role portal");
}

// Runs a copy of kv inside the road's folder. It may be called again once the program has ended:
// the copy and the home folder stay, so a second run meets what the first one wrote there.
bool KvRoad::StartKv(const std::vector<std::string>& more) {
    fs::create_directories(m_dir / "kv");
    fs::create_directories(m_dir / "home");
    if (!fs::exists(m_dir / "kv/kv"))
        fs::copy_file("kv", m_dir / "kv/kv");
    // A failed test's earlier run keeps its log beside the next one's.
    if (::testing::Test::HasFailure() && fs::exists(m_dir / "kv/Kv.log"))
        fs::rename(m_dir / "kv/Kv.log", m_dir / "kv/Kv-before.log");
    // The old log must be gone before the program starts, or WaitForLog and Milestones, which read
    // the whole file, would take the last run's lines for this run's.
    fs::remove(m_dir / "kv/Kv.log");
    const std::string home = m_dir / "home";
    std::vector<std::string> args = {m_dir / "kv/kv", "-log", "-authsrv", "127.0.0.1:" + std::to_string(m_auth.port),
                                     "-portal", "127.0.0.1:" + std::to_string(m_portal.port)};
    args.insert(args.end(), more.begin(), more.end());
    std::vector<std::string> set = {std::string(MAIN_ENV_SERVER_ADDRESS) + "=127.0.0.1",
                                    std::string(MAIN_ENV_FILE_PORT) + "=" + std::to_string(m_file.port),
                                    std::string(MAIN_ENV_GAME_PORT) + "=" + std::to_string(m_auth.port),
                                    "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                    "XDG_DATA_HOME=" + home + "/data", "XDG_RUNTIME_DIR=" + m_dir.Path(),
                                    "ALSOFT_DRIVERS=null", "LC_ALL=C.UTF-8", "KV_FRAME_LOG=1",
                                    // The login screen's news shows the same event
                                    // and weekly entries in every week's pictures.
                                    "KV_MOTD_TIME=2026-12-16 12:00",
                                    KV_ROAD_HOLD,
                                    // xdotool's pointer gives X no raw motion, which SDL's
                                    // relative mode reads; its warping variant reads the
                                    // pointer's own motion.
                                    "SDL_MOUSE_RELATIVE_MODE_WARP=1"};
    set.insert(set.end(), m_kvEnv.begin(), m_kvEnv.end());
    std::vector<std::string> unset = {"XDG_DESKTOP_DIR", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    // Without a bus of its own the program must not reach the one of the session that runs the
    // tests, so the inherited address is taken out. StartSecretService therefore has to come
    // before StartKv.
    if (m_busAddress.empty())
        unset.push_back("DBUS_SESSION_BUS_ADDRESS");
    else
        set.push_back("DBUS_SESSION_BUS_ADDRESS=" + m_busAddress);
    m_exitCode = -1;
    m_kv       = SpawnProgram(args, set, unset, m_dir / "errors.txt");
    // The window and the frame watch belonged to the last run, so FindGameWindow must be called
    // again before any click, screenshot or frame count.
    m_window = {};
    m_presents.Stop();
    return m_kv > 0;
}

bool KvRoad::AnswerInstallSplash() {
    ScreenWindow splash;
    const auto   stopped = [this] { return !Running(); };
    // A sanitizer build's start on a machine loaded ten times over took more
    // than a minute.
    if (!WaitScaled([&] { return FindScreenWindow("Kestrovane Umbrasel", &splash, 1000); }, stopped, 120000, 0)) {
        std::fprintf(stderr, "[ road ] no install splash window\n");
        return false;
    }
    // The window is found as soon as it exists; its size and its folder row
    // come once the splash has laid itself out, which a loaded machine takes
    // its time over.
    const auto laidOut = [&] {
        if (!UpdateScreenWindow(&splash) || splash.w != 512)
            return false;
        Shot now = ScreenshotRect(m_fb, splash.x, splash.y, splash.w, splash.h);
        // The pixel's place is counted from the splash's own corner, as the picture is cut to the
        // window. The test for an empty picture comes first, so that no pixel is asked of a
        // screenshot that failed.
        return !now.rgb.empty() && now.At(18, 250) == 0xD4D0C8;
    };
    if (WaitScaled(laidOut, stopped, 60000, 50))
        return ClickScreenWindow(splash, 456, 270);  // "OK"
    std::fprintf(stderr, "[ road ] the install splash never showed its folder row: window %d x %d at %d, %d\n",
                 splash.w, splash.h, splash.x, splash.y);
    return false;
}

bool KvRoad::FindGameWindow(uint32_t timeoutMs) {
    // The splashes share the title: the game window is the largest one, at
    // least 640 wide (the install splash is 512, the update splash smaller).
    ScreenWindow best;
    // best lasts from one poll to the next and gives way only to a larger window; xid 0 means none
    // found yet. The 512 wide splash fails the width test, and 1024 x 768 (786432) wins over 800 x
    // 600 (480000).
    const auto   shown = [&] {
        std::istringstream ids(
            RunProgramOutput({"xdotool", "search", "--onlyvisible", "--name", "^Kestrovane Umbrasel$"}));
        for (std::string id; std::getline(ids, id);) {
            ScreenWindow w;
            w.xid = std::stoul(id);
            if (UpdateScreenWindow(&w) && w.w >= 640 && w.w * w.h > best.w * best.h)
                best = w;
        }
        return best.xid != 0;
    };
    if (!Running() || !WaitScaled(shown, [this] { return !Running(); }, timeoutMs, 100))
        return false;
    m_window = best;
    // Keys go to the focused window; a window manager would focus it.
    return X({"windowfocus", "--sync", std::to_string(best.xid)});
}

// Runs one xdotool command to its end. True takes an exit with code 0, so a command ended by a
// signal counts as failed.
bool KvRoad::X(std::vector<std::string> args) {
    // In a UTF-8 locale, or xdotool cannot type text past ASCII.
    args.insert(args.begin(), {"env", "LC_ALL=C.UTF-8", "xdotool"});
    const pid_t pid = StartProgram(args);
    if (pid < 0)
        return false;
    // Under a time limit, so that a window that never answers fails the
    // step; a loaded machine's X server answers late, so the limit scales
    // as the road's other waits do.
    int  status = 0;
    // A child can be reaped only once, so its end is remembered here and waitpid is not asked
    // again for a process that is gone.
    bool ended  = false;
    if (!WaitScaled([&] { return ended || (ended = waitpid(pid, &status, WNOHANG) == pid); }, nullptr, 30000, 2)) {
        // Ended and waited for, so that a command that hangs is not left to send its input in the
        // middle of a later step.
        kill(pid, SIGTERM);
        WaitForExit(pid, 5);
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool KvRoad::Fake(std::vector<XTestEvent> events, XTestKeyTimes* times) {
    // The events' own delays are added to the bound: a key held for 500 ms gets 30500 ms and not
    // 30000.
    uint32_t delays = 0;
    for (const XTestEvent& e : events)
        delays += e.delayMs;
    // On a thread of its own, its round trip waiting for the server: a
    // server that never answers fails the step, and the thread is left to
    // the process's end (with what it owns).
    struct Sent {
        std::atomic<int> result{0};  // 1 sent, -1 failed
        XTestKeyTimes    times;
    };
    // Shared with the thread, which may still write to it after this method has given up and
    // returned; a reference to a local would then point into a dead stack frame.
    auto                sent   = std::make_shared<Sent>();
    const unsigned long window = times ? m_window.xid : 0;
    std::thread([events = std::move(events), sent, window] {
        // The times are filled in before the result is stored, so whoever reads a result other
        // than 0 finds them complete.
        sent->result.store(XTestSend(events, window, window ? &sent->times : nullptr) ? 1 : -1);
    }).detach();
    if (!WaitScaled([&] { return sent->result.load() != 0; }, nullptr, 30000 + delays, 2) || sent->result.load() < 0)
        return false;
    if (times)
        *times = sent->times;
    return true;
}

// The place is counted from the game window's corner, so FindGameWindow must have succeeded
// before.
bool KvRoad::MoveTo(int32_t x, int32_t y) {
    return X({"mousemove", "--window", std::to_string(m_window.xid), std::to_string(x), std::to_string(y)});
}

bool KvRoad::Click(int32_t x, int32_t y, int button) {
    return MoveTo(x, y) && X({"click", std::to_string(button)});
}

bool KvRoad::DoubleClick(int32_t x, int32_t y) {
    // 100 ms apart: well inside the double-click time that the window layer counts by.
    return MoveTo(x, y) && X({"click", "--repeat", "2", "--delay", "100", "1"});
}

bool KvRoad::Drag(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int button) {
    if (!MoveTo(x0, y0) || !X({"mousedown", std::to_string(button)}))
        return false;
    // A person presses, then moves: the program asks for the pointer's
    // relative motion when it handles the press, a frame or more later.
    bool moved = WaitForFramesDrawn();
    constexpr int STEPS = 10;
    for (int i = 1; i <= STEPS && moved; ++i) {
        Sleep(50);
        // Each place is computed from the start, so rounding does not add up and the last step
        // lands exactly on the end: from 0 to 25 the steps are 2, 5, 7 and so on up to 25.
        moved = MoveTo(x0 + (x1 - x0) * i / STEPS, y0 + (y1 - y0) * i / STEPS);
    }
    // Let go once the last move has been read (and always: a button left
    // down would hold every later input).
    moved = moved && WaitForFramesDrawn();
    // The release stands before the &&; the other way round it would be skipped whenever a move
    // had failed.
    return X({"mouseup", std::to_string(button)}) && moved;
}

// Like Drag, but with relative motion in place of positions. The steps go out in a single Fake
// call, so their 50 ms spacing comes from the events' delays and not from starting a program for
// each.
bool KvRoad::LookDrag(int32_t x, int32_t y, int32_t dx, int32_t dy, int steps) {
    if (!MoveTo(x, y) || !Fake({XTestEvent::Button(3, true)}))
        return false;
    // The program turns to the relative motion once it has handled the
    // press, a frame or more later (as Drag).
    bool moved = WaitForFramesDrawn();
    std::vector<XTestEvent> motion;
    // Each step is the difference of two rounded running totals, so the steps add up to exactly dx
    // and dy: 10 in 4 steps gives 2, 3, 2, 3.
    for (int i = 1; i <= steps; ++i)
        motion.push_back(XTestEvent::Motion(dx * i / steps - dx * (i - 1) / steps,
                                            dy * i / steps - dy * (i - 1) / steps, i > 1 ? 50 : 0));
    moved = moved && Fake(std::move(motion)) && WaitForFramesDrawn();
    // Let go always: a button left down would hold every later input.
    return Fake({XTestEvent::Button(3, false)}) && moved;
}

// X reports a wheel as buttons, 4 for up and 5 for down. Positive clicks turn it up: 3 presses
// button 4 three times, -2 presses button 5 twice.
bool KvRoad::Wheel(int32_t x, int32_t y, int clicks) {
    if (!MoveTo(x, y))
        return false;
    return X({"click", "--repeat", std::to_string(std::abs(clicks)), "--delay", "50", clicks > 0 ? "4" : "5"});
}

bool KvRoad::Type(const std::string& text) {
    return X({"type", "--delay", "20", text});
}

bool KvRoad::Key(const std::string& keys, int repeat) {
    return X({"key", "--delay", "20", "--repeat", std::to_string(repeat), keys});
}

bool KvRoad::Hold(const std::string& key, uint32_t ms) {
    // The release held back by the server, not slept for here: xdotool's
    // keydown, sleep and keyup held half a second for 512 to 527 ms by the
    // server's times; the server's own delay, 500 to 503 on a loaded machine.
    XTestKeyTimes times;
    m_lastHoldMs  = -1;
    const bool ok = Fake({XTestEvent::Key(key, true), XTestEvent::Key(key, false, ms)}, &times);
    // Both times are the server's own: 1000 and 1502 give 502 ms. m_lastHoldMs stays at -1 when
    // the sending failed or either event has no time.
    if (ok && times.firstPress && times.lastRelease)
        m_lastHoldMs = double(times.lastRelease - times.firstPress);
    return ok;
}

// The key stays down when this returns and is held during every later input until KeyUp.
bool KvRoad::KeyDown(const std::string& key) {
    return X({"keydown", key});
}

bool KvRoad::KeyUp(const std::string& key) {
    return X({"keyup", key});
}

// The window's place is read anew each time, because the picture is cut out of the screen by it
// and the window may have moved.
Shot KvRoad::Screen() {
    UpdateScreenWindow(&m_window);
    return ScreenshotRect(m_fb, m_window.x, m_window.y, m_window.w, m_window.h);
}

// ms is counted on steady_clock from its own epoch. For a time already past the picture is taken
// at once.
Shot KvRoad::ScreenAt(double ms) {
    const double now =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (ms > now)
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms - now));
    return Screen();
}

// Still means two pictures, about 100 ms apart, that agree in every byte, so the first picture
// alone cannot succeed. shown may be null. The last picture is handed out on failure too. This
// bound is not stretched on a slow machine.
bool KvRoad::WaitForStillScreen(Shot* out, const std::function<bool(const Shot&)>& shown, uint32_t timeoutMs) {
    Shot       last;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end && Running()) {
        Sleep(100);
        Shot now = Screen();
        if (!now.rgb.empty() && now.rgb == last.rgb && (!shown || shown(now))) {
            *out = std::move(now);
            return true;
        }
        last = std::move(now);
    }
    *out = std::move(last);
    return false;
}

// For a screen that keeps moving a little: two pictures about 250 ms apart may differ by up to
// mean on average. Only neighbouring pictures are compared, and the largest block difference is
// not looked at.
bool KvRoad::WaitForSteadyScreen(Shot* out, double mean, uint32_t timeoutMs) {
    Shot       last;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end && Running()) {
        Sleep(250);
        Shot now = Screen();
        if (!now.rgb.empty() && !last.rgb.empty() && ShotCompare(now, last).mean <= mean) {
            *out = std::move(now);
            return true;
        }
        last = std::move(now);
    }
    *out = std::move(last);
    return false;
}

std::string KvRoad::Log() const {
    return ReadFileText(m_dir / "kv/Kv.log");
}

std::string KvRoad::Errors() const {
    return ReadFileText(m_dir / "errors.txt");
}

namespace {

// The files kv writes when it crashes, wherever under its home it put them.
std::vector<fs::path> CrashFiles(const std::string& home) {
    std::vector<fs::path> found;
    std::error_code       error;
    // A home folder that is missing, or a file that vanishes during the walk, sets error and ends
    // the search without an exception; what was found by then is returned.
    for (fs::recursive_directory_iterator it(home, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (it->is_regular_file(error) && (name == KV_ROAD_CRASH_LOG || name == KV_ROAD_CRASH_DUMP))
            found.push_back(it->path());
    }
    return found;
}

}  // namespace

// The texts of several crash logs are joined. Dumps are left out here, while KeepRecords copies
// both kinds.
std::string KvRoad::CrashLog() const {
    std::string text;
    for (const fs::path& file : CrashFiles(m_dir / "home"))
        if (file.filename() == KV_ROAD_CRASH_LOG)
            text += ReadFileText(file.string());
    return text;
}

std::string KvRoad::Report() const {
    // The error stream first: a sanitizer's report there is what explains an
    // exit code, and a long report is cut from its end.
    std::string report = "\n--- standard error (tail) ---\n" + Tail(Errors(), 6000) + "\n--- Kv.log (tail) ---\n" +
                         Tail(Log(), 6000);
    const std::string crash = CrashLog();
    if (!crash.empty())
        report += "\n--- crash log (tail) ---\n" + Tail(crash, 12000);
    return report;
}

// Named after the test and the process, so that test processes running side by side stay apart and
// repeated calls in one test give the same folder. Suite.Name in process 4711 gets
// kv-road-Suite.Name-4711.
std::string KvKeptFolder() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "outside-a-test";
    const fs::path    kept = fs::path(::testing::TempDir()) / ("kv-road-" + name + "-" + std::to_string(getpid()));
    std::error_code   error;
    fs::create_directories(kept, error);
    return kept;
}

void KvRoad::KeepRecords() const {
    const fs::path  kept = KvKeptFolder();
    std::error_code error;
    std::vector<fs::path> files = CrashFiles(m_dir / "home");
    for (const char* own : {"kv/Kv.log", "kv/Kv-before.log", "errors.txt", "peer-record.txt"})
        files.push_back(m_dir / own);
    // Copied under their bare names, so of two files with one name the later one stays. Files that
    // do not exist are passed over, and copy failures go to the error code, as the destructor
    // calls this and must not throw.
    for (const fs::path& file : files)
        if (fs::exists(file, error))
            fs::copy_file(file, kept / file.filename(), fs::copy_options::overwrite_existing, error);
    std::printf("[ road ] the failed run's log, errors and crash report kept in %s\n", kept.c_str());
}

// This is also where the program's end is noticed: the first call after it reaps the child, stores
// the exit code and sets m_kv to -1, and later calls answer false at once.
bool KvRoad::Running() {
    if (m_kv <= 0)
        return false;
    int status = 0;
    if (waitpid(m_kv, &status, WNOHANG) != m_kv)
        return true;
    m_kv       = -1;
    // An end by signal becomes 128 plus its number, as a shell reports it: signal 11 gives 139.
    m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

// Searches the whole log, so a text written before the call satisfies it at once. For a repeated
// event, wait with WaitForMilestoneSince or compare LogCount before and after.
bool KvRoad::WaitForLog(const std::string& text, uint32_t timeoutMs) {
    return WaitScaled([&] { return Log().find(text) != std::string::npos; }, [this] { return !Running(); },
                      timeoutMs, 50);
}

std::vector<KvMilestone> KvRoad::Milestones() const {
    std::vector<KvMilestone> out;
    std::istringstream       lines(Log());
    for (std::string line; std::getline(lines, line);) {
        // "Milestone 12345.678 ms: name"
        size_t at = line.find(MILESTONE);
        if (at == std::string::npos)
            continue;
        size_t      colon = line.find(" ms: ", at);
        KvMilestone m;
        if (colon == std::string::npos)
            continue;
        // sizeof counts the closing zero, hence the minus 1. strtod stops at the blank before
        // "ms", giving 12345.678 for the line above, and colon + 5 steps over " ms: " to the name.
        m.ms   = std::strtod(line.c_str() + at + sizeof(MILESTONE) - 1, nullptr);
        m.name = line.substr(colon + 5);
        // getline leaves a carriage return in the line, and with it no name would compare equal.
        while (!m.name.empty() && (m.name.back() == '\r' || m.name.back() == ' '))
            m.name.pop_back();
        out.push_back(m);
    }
    return out;
}

// n counts from 0, so 1 asks for the second milestone of that name. It goes down only on a
// matching name, since && stops before it otherwise. Without a match *out is left alone.
bool KvRoad::Milestone(const std::string& name, KvMilestone* out, size_t n) const {
    for (const KvMilestone& m : Milestones()) {
        if (m.name == name && n-- == 0) {
            *out = m;
            return true;
        }
    }
    return false;
}

bool KvRoad::WaitForMilestone(const std::string& name, size_t n, uint32_t timeoutMs) {
    KvMilestone m;
    return WaitScaled([&] { return Milestone(name, &m, n); }, [this] { return !Running(); }, timeoutMs, 50);
}

bool KvRoad::WaitForSelectionAtRest(double sinceMs, uint32_t timeoutMs) {
    return WaitForMilestoneSince("selection camera at rest", sinceMs, timeoutMs);
}

// sinceMs is compared with the times the program wrote into its log, so it must be on that same
// clock.
bool KvRoad::WaitForMilestoneSince(const std::string& name, double sinceMs, uint32_t timeoutMs) {
    auto logged = [&] {
        for (const KvMilestone& m : Milestones())
            if (m.name == name && m.ms >= sinceMs)
                return true;
        return false;
    };
    // Looked at once more after a wait that failed, as the milestone may have been logged since
    // the last poll.
    return WaitUntil(logged, timeoutMs) || logged();
}

// Counts occurrences that do not overlap. text must not be empty, since the search moves on by its
// length.
size_t KvRoad::LogCount(const std::string& text) const {
    const std::string log   = Log();
    size_t            count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
        ++count;
    return count;
}

// SIGTERM lets the program shut down by itself. If it has ended already, the code stored by
// Running() is returned. m_kv is cleared, so the destructor leaves the process id alone.
int KvRoad::Terminate() {
    if (!Running())
        return m_exitCode;
    kill(m_kv, SIGTERM);
    m_exitCode = WaitForExit(m_kv, 300);
    m_kv       = -1;
    return m_exitCode;
}

bool KvRoad::StopAuth() {
    return PeerProcessStop(&m_auth);
}

// The program was given the port when it started, so a peer on another port would not be found and
// counts as a failure. The old peer must have let go of the port by then, which is what StopAuth
// is for.
bool KvRoad::RestartAuth() {
    const uint32_t port = m_auth.port;
    return PeerProcessStart(&m_auth, "--role any --port " + std::to_string(port) + " --record " +
                                         (m_dir / "peer-record.txt") + " " + m_gameArgs) &&
           m_auth.port == port;
}

bool KvRoad::RestartAuth(const std::string& peerArgs) {
    m_gameArgs = peerArgs;
    return RestartAuth();
}

// Sends the 8 bytes of the line without the closing zero; a shorter write counts as failed.
bool KvRoad::ReleaseGame() {
    static constexpr char RELEASE[] = "release\n";
    return m_auth.input >= 0 && write(m_auth.input, RELEASE, sizeof(RELEASE) - 1) == ssize_t(sizeof(RELEASE) - 1);
}

// A stopped portal keeps its sockets, so a connection to it is not refused but left without an
// answer.
bool KvRoad::PausePortal(bool paused) {
    return m_portal.pid > 0 && kill(m_portal.pid, paused ? SIGSTOP : SIGCONT) == 0;
}

bool KvRoad::StartSecretService() {
    const std::string home    = m_dir / "home";
    const std::string address = m_dir / "bus-address";
    fs::create_directories(home);
    // The address is written once the keyring has been unlocked, and under another name first: the
    // rename makes it appear whole, so the poll below cannot read half of it. The shell then
    // stays, and the bus with it, until the destructor writes bus-stop.
    m_bus = SpawnProgram({"/usr/bin/dbus-run-session", "--", "sh", "-c",
                          "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "
                          "echo \"$DBUS_SESSION_BUS_ADDRESS\" > '" + address + ".part' && mv '" + address + ".part' '" +
                              address + "' && while [ ! -e '" + (m_dir / "bus-stop") + "' ]; do sleep 0.2; done"},
                         {"HOME=" + home, "XDG_RUNTIME_DIR=" + m_dir.Path()}, {"DBUS_SESSION_BUS_ADDRESS"},
                         m_dir / "bus-errors.txt");
    if (m_bus <= 0)
        return false;
    // The line break that echo adds must go, as the address is passed on in an environment
    // variable. While m_busAddress is empty, StartKv takes it that there is no bus.
    auto written = [&] {
        std::string text = ReadFileText(address);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        m_busAddress = text;
        return !m_busAddress.empty();
    };
    return WaitScaled(written, nullptr, 30000, 50);
}

// Error messages are part of the answer, and the closing true hides the tool's exit code, so
// callers judge by the text. args reaches the shell as it stands; quoting is up to the caller.
std::string KvRoad::SecretTool(const std::string& args) const {
    return ShellOutput("HOME='" + (m_dir / "home") + "' DBUS_SESSION_BUS_ADDRESS='" + m_busAddress +
                       "' secret-tool " + args + " 2>&1; true");
}

std::string KvRoad::PeerRecord() const {
    return ReadFileText(m_dir / "peer-record.txt");
}

size_t KvRoad::PeerCount(const std::string& role, uint32_t id) const {
    const std::string line = role + " " + std::to_string(id) + "\n";
    const std::string record = PeerRecord();
    size_t            n      = 0;
    // Counts whole lines only. For "game 1" the line break at the end rules out "game 12", and the
    // look at the byte before rules out "endgame 1".
    for (size_t at = 0; (at = record.find(line, at)) != std::string::npos; at += line.size())
        n += at == 0 || record[at - 1] == '\n';
    return n;
}

// The peers write the record, not the program, so the program's end does not cut this wait short.
bool KvRoad::WaitForPeerCount(const std::string& role, uint32_t id, size_t count, uint32_t timeoutMs) const {
    return WaitScaled([&] { return PeerCount(role, id) >= count; }, nullptr, timeoutMs, 100);
}

// A screen may pause between two stages and look steady, so a second steady picture is asked for
// after more frames have been presented. The log's size is taken after the first one, so that
// earlier frames do not count.
bool KvRoad::WaitForSettledScreen(Shot* out, double mean) {
    Shot first;
    if (!WaitForSteadyScreen(&first, mean))
        return false;
    return WaitForFramesSince(Log().size(), KV_ROAD_SETTLE_FRAMES, KV_ROAD_SETTLE_SECONDS) &&
           WaitForSteadyScreen(out, mean);
}

bool KvRoad::WaitForFramesSince(size_t from, uint32_t frames, double seconds, uint32_t timeoutMs) {
    return WaitUntil(
        [&] {
            const std::string log   = Log();
            const size_t      first = log.find(FRAME_LINE, std::min(from, log.size()));
            if (first == std::string::npos)
                return false;
            // The first line after from is left out, because it may count frames presented before
            // from. Three lines of 60 frames thus count as 120.
            const FrameLines after = SumFrameLines(log, first + 1);
            return after.frames >= frames && after.seconds >= seconds;
        },
        timeoutMs);
}

// Only the e-mail field is emptied first, by 40 BackSpaces from its end, so a longer entry would
// leave a rest. The password field must be empty already. A step that fails ends the chain before
// Return is sent.
bool KvRoad::TypeSignIn(const std::string& account, const std::string& password) {
    return Click(CentredX(EMAIL_X), CentredY(EMAIL_Y)) && Key("End") && Key("BackSpace", 40) && Type(account) &&
           Click(CentredX(PASSWORD_X), CentredY(PASSWORD_Y)) && Type(password) && MoveTo(PARK_X, PARK_Y) &&
           Key("Return");
}

// The program draws some frames with the pointer on the target before the click comes, and the
// pointer is parked afterwards so that it does not rest on the target in later pictures.
bool KvRoad::ClickSettled(int32_t x, int32_t y) {
    return MoveTo(x, y) && WaitForFramesDrawn() && Click(x, y) && MoveTo(PARK_X, PARK_Y);
}

bool KvRoad::WaitForFramesDrawn(uint32_t frames, uint32_t timeoutMs) {
    // Watching starts at the first use and again whenever the window has changed, such as after
    // StartKv.
    if (m_presents.Window() != m_window.xid && !m_presents.Watch(m_window.xid)) {
        std::fprintf(stderr, "[ road ] the game window %#lx cannot be watched for its frames\n", m_window.xid);
        return false;
    }
    // Taken once the watch is running, so only frames from now on count: at 100, a wait for 3
    // frames ends at 103.
    const uint64_t from = m_presents.Count();
    if (WaitScaled([&] { return m_presents.Count() >= from + frames; }, [this] { return !Running(); }, timeoutMs, 5))
        return true;
    std::fprintf(stderr, "[ road ] the game window presented %llu of %u frames in the time\n",
                 static_cast<unsigned long long>(m_presents.Count() - from), frames);
    return false;
}

// Goes from the sign-in screen into the world. The play button is clicked only once the
// selection's camera is at rest and the picture has settled.
bool KvRoad::SignInAndPlayToStanding() {
    Shot selection;
    return TypeSignIn(EMAIL, PASSWORD) && WaitForMilestone("selection listed") && WaitForSelectionAtRest() &&
           MoveTo(PARK_X, PARK_Y) && WaitForSettledScreen(&selection, 0.5) && ClickSettled(CornerX(PLAY_X), CornerY(PLAY_Y)) &&
           WaitForMilestone("Standing in the world");
}

bool KvRoad::WaitUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
    return WaitScaled(done, [this] { return !Running(); }, timeoutMs, 50);
}

// The sum starts at the last frame line, so it covers that one alone. Without such a line the
// result is a default KvFrameRate.
KvFrameRate KvRoad::LastFrameRate() const {
    const std::string log = Log();
    const size_t      at  = log.rfind(FRAME_LINE);
    return at == std::string::npos ? KvFrameRate{} : RateOf(SumFrameLines(log, at));
}

// Counts every frame line from from on, including the first, which may reach back before it;
// WaitForFramesSince leaves that one out.
KvFrameRate KvRoad::FrameRateSince(size_t from) const {
    return RateOf(SumFrameLines(Log(), from));
}

// Returns text for a test's failure message. P6 is a short text header followed by bare RGB bytes,
// just as a Shot holds them, so the pixels are written unchanged.
std::string KvKeepScreen(KvRoad& road, const char name[]) {
    const Shot        shot = road.Screen();
    const std::string path = (fs::path(KvKeptFolder()) / (std::string("screen-") + name + ".ppm")).string();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fprintf(f, "P6 %d %d 255\n", shot.w, shot.h);
        std::fwrite(shot.rgb.data(), 1, shot.rgb.size(), f);
        std::fclose(f);
    }
    return "screen kept in " + path + "\n" + road.Report();
}

// A file counts only if the folder it lies in directly is named Screens. An empty string means
// that none was found.
std::string KvFindScreenshot(const std::string& folder, const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().filename() == name && it->path().parent_path().filename() == "Screens")
            return it->path().string();
    return "";
}

// The log line is awaited first, because the file may exist before it is fully written.
std::string KvWaitForScreenshot(KvRoad& road, const std::string& name, uint32_t seconds) {
    if (!road.WaitForLog(name + " written", seconds * 1000))
        return "";
    return KvFindScreenshot(road.Folder(), name);
}
