// The built plug-in in a process shaped like a GTK-based Linux browser: no
// toolkit application object before the library loads, XEmbed offered, the
// browser's own X window and only the browser's GLib main loop running.
// Runs on a virtual X display; every case needs a process of its own (as
// ctest runs them), since a process starts the toolkit only once.

#include "GLibBrowser.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

namespace {

std::string binDir()
{
    const char* dir = std::getenv("BREVANT_BIN_DIR");
    return dir == nullptr ? "." : dir;
}

std::string pluginPath()
{
    return binDir() + "/NPBrevant.so";
}

// The toolkit's side of the process, through the probe library.
struct Probe
{
    Probe()
    {
        handle = dlopen((binDir() + "/libtest_form_probe.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            throw std::runtime_error(std::string("cannot load the probe: ") + dlerror());
        applicationExists = fn<int (*)()>("probeApplicationExists");
        formCount = fn<int (*)()>("probeFormCount");
        widgetRect = fn<int (*)(const char*, int*, int*, int*, int*)>("probeWidgetRect");
        lineText = fn<int (*)(const char*, char*, int)>("probeLineText");
        hasFocus = fn<int (*)(const char*)>("probeHasFocus");
        startTimer = fn<void (*)(int)>("probeStartTimer");
        timerShots = fn<int (*)()>("probeTimerShots");
    }
    template <class F> F fn(const char* name) { return reinterpret_cast<F>(dlsym(handle, name)); }
    std::string text(const char* objectName)
    {
        char buffer[256] = {};
        return lineText(objectName, buffer, sizeof buffer) != 0 ? buffer : "<no such field>";
    }

    void* handle;
    int (*applicationExists)();
    int (*formCount)();
    int (*widgetRect)(const char*, int*, int*, int*, int*);
    int (*lineText)(const char*, char*, int);
    int (*hasFocus)(const char*);
    void (*startTimer)(int);
    int (*timerShots)();
};

double socketGreyShare(const std::vector<std::uint32_t>& pixels)
{
    if (pixels.empty())
        return 1.0;
    std::size_t grey = 0;
    for (std::uint32_t p : pixels)
        grey += p == 0x808080 ? 1 : 0;
    return static_cast<double>(grey) / static_cast<double>(pixels.size());
}

bool oneChildAt(GLibBrowser& browser, const PageWindow& page, const XRect& geometry)
{
    const auto children = browser.children(page.socket);
    return children.size() == 1 && children.front().viewable && children.front().geometry == geometry;
}

class LinuxBrowser : public testing::Test
{
protected:
    void SetUp() override
    {
        // The toolkit reports errors of its X connection only as debug
        // output of its X11 category; they are read back from stderr.
        setenv("QT_LOGGING_RULES", "qt.webenginecontext=false;qt.qpa.xcb.debug=true", 1);
        setenv("QT_FORCE_STDERR_LOGGING", "1", 1);
        // A desktop's choice of platform for Qt programs does not hold for a
        // plug-in whose browser hands it X windows.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        stderrText = std::make_unique<StderrCapture>();
    }
    void TearDown() override { stderrText.reset(); }

    std::vector<std::string> toolkitXErrors() const
    {
        std::vector<std::string> errors;
        std::istringstream lines(stderrText->text());
        for (std::string line; std::getline(lines, line);) {
            if (line.find("XCB error") != std::string::npos)
                errors.push_back(line);
        }
        return errors;
    }
    static std::string joined(const std::vector<std::string>& lines)
    {
        std::string all;
        for (const std::string& line : lines)
            all += line + "\n";
        return all;
    }

    std::unique_ptr<StderrCapture> stderrText;
};

TEST_F(LinuxBrowser, FirstWindowShowsTheFormWhichFollowsItsSizeAndTakesTheKeyboardOnAClick)
{
    GLibBrowser browser(984, 840);
    ASSERT_EQ(browser.load(pluginPath()), "");
    Probe probe;
    ASSERT_EQ(probe.applicationExists(), 0) << "a browser's process has no application object of the toolkit";
    PageWindow& page = browser.newPage();
    NPP_t npp {};
    ASSERT_EQ(browser.newInstance(&npp), NPERR_NO_ERROR);
    ASSERT_EQ(browser.setWindow(&npp, page), NPERR_NO_ERROR) << stderrText->text();
    browser.trackInstance(&npp, &page);

    // The form is the one window inside the browser's, at its size, and it
    // is what the X server shows there: the socket's grey is covered.
    EXPECT_TRUE(browser.runUntil([&] { return oneChildAt(browser, page, { 0, 0, 984, 840 }); }));
    EXPECT_TRUE(browser.runUntil([&] { return socketGreyShare(browser.grab()) < 0.02; }))
        << "share of socket grey: " << socketGreyShare(browser.grab());
    if (const char* shot = std::getenv("BREVANT_GLIB_BROWSER_SHOT")) {
        EXPECT_TRUE(browser.saveGrab(shot));
    }

    // The toolkit's timers run on the browser's main loop.
    probe.startTimer(50);
    EXPECT_TRUE(browser.runUntil([&] { return probe.timerShots() == 1; }));

    // The browser's window changes size and says so; then the page is laid
    // out anew without a word to the plug-in.
    for (const auto& [width, height] : { std::pair { 1200, 900 }, std::pair { 900, 700 } }) {
        browser.resize(width, height);
        EXPECT_TRUE(browser.runUntil([&] {
            return oneChildAt(browser, page, { 0, 0, width, height });
        })) << width
            << "x" << height;
    }
    browser.resizeSocket(page, 800, 600);
    EXPECT_TRUE(browser.runUntil([&] { return oneChildAt(browser, page, { 0, 0, 800, 600 }); }));

    // Keys typed before the form was clicked are the browser's.
    const std::string before = probe.text("edtTitle");
    ASSERT_TRUE(browser.typeKey('q'));
    browser.run(200);
    EXPECT_EQ(probe.text("edtTitle"), before);

    // A click into the title field gives the form the keyboard.
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(probe.widgetRect("edtTitle", &x, &y, &w, &h), 1);
    const auto children = browser.children(page.socket);
    ASSERT_EQ(children.size(), 1u);
    int rootX = 0, rootY = 0;
    ASSERT_TRUE(browser.toRoot(children.front().id, x + w / 2, y + h / 2, &rootX, &rootY));
    ASSERT_TRUE(browser.click(rootX, rootY));
    EXPECT_TRUE(browser.runUntil([&] { return browser.focusRequests() > 0 && probe.hasFocus("edtTitle"); }))
        << "focus requests: " << browser.focusRequests();
    ASSERT_TRUE(browser.typeKey('a'));
    EXPECT_TRUE(browser.runUntil([&] { return probe.text("edtTitle") == before + "a"; }))
        << probe.text("edtTitle");

    EXPECT_EQ(browser.destroyInstance(&npp), NPERR_NO_ERROR);
    EXPECT_TRUE(browser.runUntil([&] { return browser.children(page.socket).empty(); }));
    EXPECT_TRUE(browser.xErrors().empty()) << joined(browser.xErrors());
    EXPECT_TRUE(toolkitXErrors().empty()) << joined(toolkitXErrors());
}

TEST_F(LinuxBrowser, AFailedAttachIsTriedAgainNotTakenForSuccess)
{
    GLibBrowser browser(800, 600);
    ASSERT_EQ(browser.load(pluginPath()), "");
    NPP_t npp {};
    ASSERT_EQ(browser.newInstance(&npp), NPERR_NO_ERROR);

    // A window the browser destroyed before the plug-in got to it.
    PageWindow& gone = browser.newPage();
    const std::uint32_t deadId = gone.socket;
    browser.destroyPage(gone);
    EXPECT_EQ(browser.setWindow(&npp, deadId, 800, 600), NPERR_GENERIC_ERROR);
    EXPECT_EQ(browser.setWindow(&npp, deadId, 800, 600), NPERR_GENERIC_ERROR)
        << "the same window again is a new attempt, not a window already attached";
    EXPECT_NE(stderrText->text().find("NPBrevant: "), std::string::npos) << "the reason is on stderr";
    EXPECT_TRUE(browser.strayTopLevels().empty());

    PageWindow& page = browser.newPage();
    EXPECT_EQ(browser.setWindow(&npp, page), NPERR_NO_ERROR);
    EXPECT_TRUE(browser.runUntil([&] { return oneChildAt(browser, page, { 0, 0, 800, 600 }); }));
    EXPECT_EQ(browser.destroyInstance(&npp), NPERR_NO_ERROR);
    browser.run(200);
    EXPECT_TRUE(browser.xErrors().empty()) << joined(browser.xErrors());
    EXPECT_TRUE(toolkitXErrors().empty()) << joined(toolkitXErrors());
}

TEST_F(LinuxBrowser, WithoutXEmbedTheWindowIsRefusedAndNoFormShowsElsewhere)
{
    GLibBrowser browser(800, 600, false);
    ASSERT_EQ(browser.load(pluginPath()), "");
    PageWindow& page = browser.newPage();
    NPP_t npp {};
    ASSERT_EQ(browser.newInstance(&npp), NPERR_NO_ERROR) << "the plug-in does not ask for XEmbed here";
    EXPECT_EQ(browser.setWindow(&npp, page), NPERR_GENERIC_ERROR);
    EXPECT_EQ(browser.setWindow(&npp, page), NPERR_GENERIC_ERROR);
    const std::string said = stderrText->text();
    EXPECT_NE(said.find("NPBrevant: "), std::string::npos) << said;
    EXPECT_NE(said.find("XEmbed"), std::string::npos) << said;
    browser.run(300);
    EXPECT_TRUE(browser.strayTopLevels().empty()) << "no window of the plug-in's own on the screen";
    EXPECT_TRUE(browser.children(page.socket).empty());
    EXPECT_EQ(browser.destroyInstance(&npp), NPERR_NO_ERROR);
}

// Reloading a page: a new instance and a new window each time, destroyed
// again. A form kept past its instance holds about 7 MiB here (measured with
// the forms kept: 142 MiB more after 20 reloads); the bound allows a few.
TEST_F(LinuxBrowser, ReloadsLeaveNoFormBehind)
{
    GLibBrowser browser(984, 840);
    ASSERT_EQ(browser.load(pluginPath()), "");
    std::unique_ptr<Probe> probe;
    int windowsAfterFirst = 0;
    long pssAfterFirst = 0;
    long privateAfterFirst = 0;
    constexpr int kReloads = 20;
    for (int i = 1; i <= kReloads; ++i) {
        PageWindow& page = browser.newPage();
        NPP_t npp {};
        ASSERT_EQ(browser.newInstance(&npp), NPERR_NO_ERROR);
        ASSERT_EQ(browser.setWindow(&npp, page), NPERR_NO_ERROR) << "reload " << i;
        ASSERT_TRUE(browser.runUntil([&] {
            return oneChildAt(browser, page, { 0, 0, 984, 840 }) && socketGreyShare(browser.grab()) < 0.02;
        })) << "reload "
            << i;
        ASSERT_EQ(browser.destroyInstance(&npp), NPERR_NO_ERROR);
        browser.destroyPage(page);
        browser.run(300);
        if (!probe)
            probe = std::make_unique<Probe>();
        EXPECT_EQ(probe->formCount(), 0) << "reload " << i << ": the form went with its instance";
        if (i == 1) {
            windowsAfterFirst = browser.rootWindowCount();
            pssAfterFirst = processTreePssKiB();
            privateAfterFirst = privateKiB();
        }
    }
    const long pssAfterLast = processTreePssKiB();
    const long privateAfterLast = privateKiB();
    std::printf(
        "after reload 1: PSS %ld KiB, private %ld KiB; after reload %d: PSS %ld KiB, private %ld KiB\n",
        pssAfterFirst, privateAfterFirst, kReloads, pssAfterLast, privateAfterLast);
    RecordProperty("pss_after_first_kib", std::to_string(pssAfterFirst));
    RecordProperty("pss_after_last_kib", std::to_string(pssAfterLast));
    EXPECT_LT(privateAfterLast - privateAfterFirst, 30 * 1024)
        << "KiB gained over " << kReloads - 1 << " reloads";
    EXPECT_EQ(browser.rootWindowCount(), windowsAfterFirst)
        << "no hidden window of a form stays on the screen";
    EXPECT_TRUE(browser.strayTopLevels().empty());
    EXPECT_TRUE(browser.xErrors().empty()) << joined(browser.xErrors());
    EXPECT_TRUE(toolkitXErrors().empty()) << joined(toolkitXErrors());
}

TEST_F(LinuxBrowser, TwoInstancesOnOneWindowTheOneLeftFollowsItsSize)
{
    GLibBrowser browser(800, 600);
    ASSERT_EQ(browser.load(pluginPath()), "");
    PageWindow& page = browser.newPage();
    NPP_t first {};
    NPP_t second {};
    ASSERT_EQ(browser.newInstance(&first), NPERR_NO_ERROR);
    ASSERT_EQ(browser.newInstance(&second), NPERR_NO_ERROR);
    ASSERT_EQ(browser.setWindow(&first, page), NPERR_NO_ERROR);
    ASSERT_EQ(browser.setWindow(&second, page), NPERR_NO_ERROR);
    EXPECT_TRUE(browser.runUntil([&] { return browser.children(page.socket).size() == 2; }));

    ASSERT_EQ(browser.destroyInstance(&first), NPERR_NO_ERROR);
    EXPECT_TRUE(browser.runUntil([&] { return browser.children(page.socket).size() == 1; }));
    // Laid out anew without a word to the plug-in: the form left watches the window itself.
    browser.resizeSocket(page, 520, 410);
    EXPECT_TRUE(browser.runUntil([&] { return oneChildAt(browser, page, { 0, 0, 520, 410 }); }));

    ASSERT_EQ(browser.destroyInstance(&second), NPERR_NO_ERROR);
    EXPECT_TRUE(browser.runUntil([&] { return browser.children(page.socket).empty(); }));
    EXPECT_TRUE(browser.xErrors().empty()) << joined(browser.xErrors());
    EXPECT_TRUE(toolkitXErrors().empty()) << joined(toolkitXErrors());
}

// How the browser lets go of the plug-in: every instance destroyed first, or
// the library shut down and unloaded with one still alive.
class LinuxBrowserShutdown : public LinuxBrowser, public testing::WithParamInterface<bool>
{
};

TEST_P(LinuxBrowserShutdown, LeavesTheBrowsersWindowEmptyAndNoXError)
{
    const bool destroyFirst = GetParam();
    GLibBrowser browser(800, 600);
    ASSERT_EQ(browser.load(pluginPath()), "");
    PageWindow& page = browser.newPage();
    NPP_t npp {};
    ASSERT_EQ(browser.newInstance(&npp), NPERR_NO_ERROR);
    ASSERT_EQ(browser.setWindow(&npp, page), NPERR_NO_ERROR);
    ASSERT_TRUE(browser.runUntil([&] { return oneChildAt(browser, page, { 0, 0, 800, 600 }); }));
    if (destroyFirst) {
        ASSERT_EQ(browser.destroyInstance(&npp), NPERR_NO_ERROR);
        EXPECT_TRUE(browser.runUntil([&] { return browser.children(page.socket).empty(); }));
    }
    browser.unload();
    EXPECT_EQ(dlopen(pluginPath().c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library is unloaded";
    browser.run(300);
    EXPECT_TRUE(browser.children(page.socket).empty());
    EXPECT_TRUE(browser.strayTopLevels().empty());
    EXPECT_TRUE(browser.xErrors().empty()) << joined(browser.xErrors());
    EXPECT_TRUE(toolkitXErrors().empty()) << joined(toolkitXErrors());
}

INSTANTIATE_TEST_SUITE_P(LinuxBrowser, LinuxBrowserShutdown, testing::Values(true, false),
    [](const testing::TestParamInfo<bool>& info) {
        return info.param ? "InstanceDestroyedFirst" : "InstanceStillAlive";
    });

} // namespace
