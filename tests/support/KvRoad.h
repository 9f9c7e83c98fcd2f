// The built program on the road a person takes, as tools/run starts it: a
// private X server whose screen is kept as a frame buffer, the content set
// generated, the loopback peer's file, auth/game and portal servers, and kv
// with -authsrv, -portal and the KV_* environment but no -email, so that the
// person signs in on the login screen. The test drives the game window with
// xdotool, takes its picture from the frame buffer and reads the milestone
// lines ("Milestone <ms> ms: <name>", monotonic clock) from the program's log.
//
//   KvRoad road;
//   ASSERT_TRUE(road.Start()) << road.Report();
//   ASSERT_TRUE(road.StartKv()) << road.Report();
//   ASSERT_TRUE(road.AnswerInstallSplash()) << road.Report();
//   ASSERT_TRUE(road.FindGameWindow()) << road.Report();
//   ASSERT_TRUE(road.WaitForMilestone("login screen shown")) << road.Report();
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/MachineSlowdown.h"
#include "support/PeerProcess.h"
#include "support/TempFolder.h"
#include "support/WndShot.h"
#include "support/XServer.h"

struct KvMilestone {
    std::string name;
    double      ms = 0;  // CLOCK_MONOTONIC, as std::chrono::steady_clock reads it here
};

// How far a picture is from another of the same size: the mean absolute
// channel difference over all pixels, and the largest difference of one
// channel averaged over a block of KV_ROAD_BLOCK x KV_ROAD_BLOCK pixels.
constexpr int32_t KV_ROAD_BLOCK = 8;

// The crash report's text and its dump, as kv writes them in its user data.
constexpr char KV_ROAD_CRASH_LOG[]  = "Velmorax.log";
constexpr char KV_ROAD_CRASH_DUMP[] = "Crash.dmp";
struct ShotDistance {
    double  mean    = 0;
    double  largest = 0;
    int32_t blockX = -1, blockY = -1;  // the largest block's corner in the compared pictures
};
ShotDistance ShotCompare(const Shot& a, const Shot& b);
// The picture at half size, each pixel the mean of a 2 x 2 block: references
// are kept this way, a fifth of the bytes, and the block comparison above
// loses nothing by it.
Shot ShotHalf(const Shot& shot);
// A rectangle of a picture, in the picture's own coordinates; empty when it
// does not lie inside.
Shot ShotCrop(const Shot& shot, int32_t x0, int32_t y0, int32_t w, int32_t h);
// The reference tests/data/<folder>/<name>.rgb.gz (half size, as ShotHalf
// makes it) of a picture of width x height; written from `shot` first when
// KV_WRITE_REFERENCE is set. Empty when it cannot be read.
Shot RoadReference(const Shot& shot, const std::string& folder, const std::string& name);
// Faults made on a picture for the comparison to catch: a rectangle filled
// with one colour (a string never drawn over its background, a model not
// there), and a rectangle moved down by dy (a form row in the wrong place).
Shot ShotFilled(Shot shot, int32_t x0, int32_t y0, int32_t w, int32_t h, uint32_t rgb);
Shot ShotMovedDown(const Shot& shot, int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t dy);
// Another reference read as it stands (never written), for a picture of
// another step: w x h is its half size. Empty when it cannot be read.
Shot RoadReferenceRead(const std::string& folder, const std::string& name, int32_t w, int32_t h);


// A road's time against its goal fails only past this many times the goal
// times the slowdown: the times are the bench's to measure (tools/bench), and
// a loaded run took three times and more; only a stalled road gets this far.
constexpr double KV_ROAD_STALL_FACTOR = 10;

// What a settled screen waits for after its first steady picture: the
// longest of the program's own fades (the build slider's, a creation state's
// glide ending) is a second of its frames.
constexpr uint32_t KV_ROAD_SETTLE_FRAMES  = 2;
constexpr double   KV_ROAD_SETTLE_SECONDS = 1.0;

// Frames the program presents after an input before it has surely read it:
// the first may have been begun before, and a present the X server takes in
// two requests counts twice.
constexpr uint32_t KV_ROAD_INPUT_FRAMES = 3;

// Every kv the road starts holds the card carousels' borders at the start of
// their turn (a turn every two seconds of the program's frame clock, its
// texture's regions lighter and darker in turn): pictures of the selection
// and of creation's cards showed it at points of the turn the frames' times
// chose, a block of its edge up to 49 levels off a reference taken on
// another run. And it holds the water's tide at its level: the waves raise
// and lower it by up to 3 units over 22 seconds of that clock, and a loaded
// run, whose turned picture came 14 s later than a quiet one's, found a
// low tide's tip of land at the view's edge (a block of 62 where the limit
// is 50). And it keeps the walking camera from zooming in while it walks:
// the zoom goes by the frames' times (5 units a second of them), so a
// loaded run's long frames left the walked and turned views 1 to 2 units
// nearer or further than a quiet run's, the ground's texture shifted by a
// pixel at the picture's edges (means of 1 to 3 where the limit is 3).
// The program says it once ("Hold in force: <this>").
constexpr char KV_ROAD_HOLD[] = "KV_HOLD=card-border,tide,idle-zoom";

// The program's last frame line (KV_FRAME_LOG): frames presented a second
// and the mean pass and swap times; no frames when there is none.
struct KvFrameRate {
    bool   logged    = false;  // a frame line was found
    double perSecond = 0, passMs = 0, swapMs = 0;
};

class KvRoad {
public:
    // The peer's test account and its first character.
    static constexpr char EMAIL[]     = "tester@example.com";
    static constexpr char PASSWORD[]  = "secret";
    static constexpr char CHARACTER[] = "Ayla Stormborn";
    // The game window covers the 1280 x 1024 screen; places on it.
    static constexpr int32_t EMAIL_X = 900, EMAIL_Y = 616;
    static constexpr int32_t PASSWORD_X = 900, PASSWORD_Y = 686;
    static constexpr int32_t PLAY_X = 1192, PLAY_Y = 994;
    // The program draws its own cursor: parked in the bottom right corner,
    // where it is drawn off the screen, for every picture.
    static constexpr int32_t PARK_X = 1279, PARK_Y = 1023;

    KvRoad();
    ~KvRoad();
    KvRoad(const KvRoad&)            = delete;
    KvRoad& operator=(const KvRoad&) = delete;

    // The X server, the content set and the three peers. The game peer plays
    // gameArgs (e.g. "--travel 0x84").
    bool Start(const std::string& gameArgs = "");
    // Before Start: the X server's screen of another size than 1280 x 1024.
    void SetScreenSize(int32_t width, int32_t height) { m_screenW = width, m_screenH = height; }
    // kv from a copy beside its own archive, with a home of its own (the same
    // home on every start, so a second start finds the install and its
    // settings). More arguments follow ours.
    bool StartKv(const std::vector<std::string>& more = {});
    // NAME=value pairs for kv's environment on its next starts, beside ours.
    void SetKvEnvironment(std::vector<std::string> set) { m_kvEnv = std::move(set); }
    // The first start's install splash answered with OK (the folder offered).
    bool AnswerInstallSplash();
    // The game window (titled as the splash, but not the splash's 512 pixels).
    bool FindGameWindow(uint32_t timeoutMs = 120000);

    // Input to the game window, positions from its top-left corner.
    bool MoveTo(int32_t x, int32_t y);
    bool Click(int32_t x, int32_t y, int button = 1);
    bool DoubleClick(int32_t x, int32_t y);
    // Drags with a button held from one point to another, in steps.
    bool Drag(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int button);
    // The right button pressed at a point, the pointer then moved by (dx,
    // dy) in `steps` even steps 50 ms apart, and let go: a camera's drag,
    // its pointer's motion relative and spaced by the X server itself, so
    // that a program reading the relative motion gets all of it whenever it
    // warps the pointer back (an absolute move to a place counts from where
    // the last warp left it).
    bool LookDrag(int32_t x, int32_t y, int32_t dx, int32_t dy, int steps);
    // Wheel clicks at a point: up (button 4) when clicks > 0, down otherwise.
    bool Wheel(int32_t x, int32_t y, int clicks);
    bool Type(const std::string& text);
    bool Key(const std::string& keys, int repeat = 1);
    // A key held down for a time, then let go: the X server lets it go that
    // long after it pressed it, by its own clock (a few ms later on a loaded
    // machine; a stalled server later still).
    bool Hold(const std::string& key, uint32_t ms);
    // The last Hold's span between the press and the release as the X
    // server stamped them, read by a client of the test's own; -1 when it
    // read none.
    double LastHoldMs() const { return m_lastHoldMs; }
    // The key pressed and let go apart, for a hold that ends on a condition.
    bool KeyDown(const std::string& key);
    bool KeyUp(const std::string& key);

    // The window's picture from the frame buffer.
    Shot Screen();
    // The picture once the monotonic clock reaches ms (a milestone's time plus
    // a delay): a scene that turns by itself is then taken at the same turn
    // on every run.
    Shot ScreenAt(double ms);
    // Waits until two pictures a little apart are equal (nothing animates
    // that shows) and `shown` holds; the last picture in *out.
    bool WaitForStillScreen(Shot* out, const std::function<bool(const Shot&)>& shown = nullptr,
                            uint32_t timeoutMs = 60000);
    // Waits until two consecutive pictures differ by at most the distance
    // given (a scene that animates a little settles this way).
    bool WaitForSteadyScreen(Shot* out, double mean, uint32_t timeoutMs = 60000);

    // A screen that has settled: steady, and steady again once the program
    // has presented frames it began after that, at least KV_ROAD_SETTLE_FRAMES
    // of them over KV_ROAD_SETTLE_SECONDS of its frame lines (a fade a change
    // started runs its course in them). On a loaded machine frames come so
    // seldom that two pictures in a row can match while a scene's camera is
    // still gliding: what is waited for is the program's frames, not time.
    bool WaitForSettledScreen(Shot* out, double mean);
    // Waits until the frame lines after the log's first `from` bytes, but the
    // first of them (which may count a frame begun before), hold at least
    // `frames` frames over at least `seconds`: frames the program began once
    // the log held `from` bytes, so they show every input sent before.
    bool WaitForFramesSince(size_t from, uint32_t frames, double seconds, uint32_t timeoutMs = 120000);

    // Waits until the game window has presented `frames` frames after the
    // call (as the X server counts them, WindowPresents): the program has
    // then read every input sent before it, and drawn what it did with it.
    // False, said why, when none came in the time or the window cannot be
    // watched.
    bool WaitForFramesDrawn(uint32_t frames = KV_ROAD_INPUT_FRAMES, uint32_t timeoutMs = 60000);

    // Types an account and a password into the login dialog, presses Enter.
    // On a screen of another size (SetScreenSize) the dialog's fields stand
    // where its centring puts them, Play where the bottom right corner does.
    bool TypeSignIn(const std::string& account, const std::string& password);
    // A button of a dialog that has just come: the pointer rests on it until
    // the program has drawn frames with it there, as a person's does (a press
    // in the same instant was missed once), then is parked.
    bool ClickSettled(int32_t x, int32_t y);
    // The road from the login screen to standing in the world: signed in,
    // the selection settled, Play pressed, the milestone reached.
    bool SignInAndPlayToStanding();
    // Polls until `done` holds, the program ended or the time ran out.
    bool WaitUntil(const std::function<bool()>& done, uint32_t timeoutMs);
    KvFrameRate LastFrameRate() const;
    // The frame lines after the log's first `from` bytes together: frames a
    // second over their seconds, the pass and the swap a frame over their
    // frames.
    KvFrameRate FrameRateSince(size_t from) const;

    std::string Log() const;
    std::string Errors() const;
    // The log and the error stream's tail, for a failure's message.
    std::string Report() const;
    // True once the log holds the text; false when the program ended or the
    // time ran out.
    bool WaitForLog(const std::string& text, uint32_t timeoutMs = 120000);
    // The log's milestones in order.
    std::vector<KvMilestone> Milestones() const;
    // The n-th milestone of that name (from 0); false when it is not there.
    bool Milestone(const std::string& name, KvMilestone* out, size_t n = 0) const;
    bool WaitForMilestone(const std::string& name, size_t n = 0, uint32_t timeoutMs = 120000);
    // The selection's camera come to rest (milestone "selection camera at
    // rest") at or after sinceMs on the monotonic clock: the glide into the
    // selection or back from creation has ended with every character
    // standing. A loaded program can draw a glide's first frame and stall on
    // it for seconds, which a settled screen alone takes for the end.
    bool WaitForSelectionAtRest(double sinceMs = 0, uint32_t timeoutMs = 120000);
    // A milestone of that name logged at or after sinceMs on the monotonic clock.
    bool WaitForMilestoneSince(const std::string& name, double sinceMs, uint32_t timeoutMs = 120000);
    // How often the log holds the text.
    size_t LogCount(const std::string& text) const;

    // How often the auth/game peer received message `id` on a connection of
    // its role "auth" or "game" (the peer's own record of what kv asked).
    size_t PeerCount(const std::string& role, uint32_t id) const;
    // Waits until the peer has recorded message `id` at least `count` times:
    // what kv sends without waiting for an answer (a logout, a disconnect,
    // whatever it sent before it ended) can reach the peer's record after
    // the screen that follows it.
    bool WaitForPeerCount(const std::string& role, uint32_t id, size_t count, uint32_t timeoutMs = 60000) const;
    // The peer's record itself, for a failure's message.
    std::string PeerRecord() const;

    // SIGTERM and the exit code (-1 when it did not end within 5 minutes).
    int Terminate();
    bool Running();
    // Ends and starts the auth/game peer again on the same port.
    bool StopAuth();
    bool RestartAuth();
    // The same with other peer arguments (in place of Start's) from now on.
    bool RestartAuth(const std::string& peerArgs);
    // The game peer's scenario let go on from the hold it waits in (the world
    // road's loading screen stays until the road has its picture).
    bool ReleaseGame();
    // The portal peer stopped (SIGSTOP) or let go on: while stopped its
    // connections are accepted and never answered, as a server that hangs.
    bool PausePortal(bool paused);

    // A private session bus with an unlocked keyring (gnome-keyring) that
    // kv's later starts reach, as a desktop's Secret Service; without it kv
    // starts with no session bus at all. Ended with the road.
    bool StartSecretService();
    // What secret-tool (libsecret's own tool) says on that bus: the output
    // of "secret-tool <args>", its errors included.
    std::string SecretTool(const std::string& args) const;

    // The crash log kv wrote beside its user data ("" when it never crashed):
    // Report() ends with it.
    std::string CrashLog() const;
    // A failed test's records (Kv.log, standard error, the peer's record,
    // the crash log and dump) copied to KvKeptFolder(), since the road's own
    // folder goes with it. The destructor calls it then.
    void KeepRecords() const;

    const std::string& Folder() const { return m_dir.Path(); }
    std::string        KvFolder() const { return m_dir / "kv"; }
    const ScreenWindow& Window() const { return m_window; }

private:
    // A place of the 1280 x 1024 screen on this road's: the screen's middle
    // kept, or its bottom right corner.
    int32_t CentredX(int32_t x) const { return x - (1280 - m_screenW) / 2; }
    int32_t CentredY(int32_t y) const { return y - (1024 - m_screenH) / 2; }
    int32_t CornerX(int32_t x) const { return x - (1280 - m_screenW); }
    int32_t CornerY(int32_t y) const { return y - (1024 - m_screenH); }

    bool X(std::vector<std::string> args);
    // XTestSend under a time limit as X's; with `times`, the game window's
    // key events watched.
    bool Fake(std::vector<XTestEvent> events, XTestKeyTimes* times = nullptr);

    TempFolder   m_dir;
    std::string  m_fb;
    TestXServer  m_x;
    PeerProcess  m_file, m_auth, m_portal;
    std::string  m_gameArgs;
    int32_t      m_screenW = 1280, m_screenH = 1024;
    pid_t        m_kv = -1;
    int          m_exitCode = -1;
    ScreenWindow m_window;
    WindowPresents m_presents;
    int          m_bus = -1;  // the session bus's dbus-run-session
    std::string  m_busAddress;
    std::vector<std::string> m_kvEnv;
    double       m_lastHoldMs = -1;
};

// Where in the log the last of a camera's two milestones stands when it is
// `rest` ("... at rest") and not `moving` ("... moving"), and a frame was
// presented after it; npos otherwise (neither logged, moving, or no frame yet).
size_t KvCameraRestedAt(const std::string& log, const std::string& rest, const std::string& moving);

// Whether the network status's download icon is down, with a frame presented
// since it went (or it never came): it shows while files arrive and for
// three seconds after the last byte, and files come by themselves at no set
// step (the required rename's strings, the world's bar textures), so a
// picture taken at a step can hold it in one run and not the next.
bool KvDownloadIconDown(const std::string& log);

// The whole screen kept for a look at a failure (PPM in the test's temporary
// folder); the message says where, followed by the road's report.
std::string KvKeepScreen(KvRoad& road, const char name[]);
// Where a failed road keeps its records and pictures, made if need be:
// <temp>/kv-road-<Suite.Test>-<pid>, a folder per test and process, so that
// a retry or a later run keeps its own beside the failed one's.
std::string KvKeptFolder();
// The screenshot of that name under the program's folders (in a "Screens"
// folder) as it stands now; empty when there is none.
std::string KvFindScreenshot(const std::string& folder, const std::string& name);
// The same once the program has said it is written; empty when it did not
// within the time.
std::string KvWaitForScreenshot(KvRoad& road, const std::string& name, uint32_t seconds);
