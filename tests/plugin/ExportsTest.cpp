// The library's exports, called as a browser calls them.

#include "PluginLibraryHandle.h"
#include "plugin/PluginInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

NPPluginFuncs browserSetPluginTable()
{
    NPPluginFuncs f;
    std::memset(&f, 0, sizeof f);
    f.size = 0x1234;
    f.event = reinterpret_cast<NPP_HandleEventProcPtr>(0x5678);
    f.urlnotify = reinterpret_cast<NPP_URLNotifyProcPtr>(0x9abc);
    f.javaClass = reinterpret_cast<void*>(0xdef0);
    return f;
}

NPNetscapeFuncs browserTable(std::uint16_t version)
{
    NPNetscapeFuncs b;
    std::memset(&b, 0, sizeof b);
    b.size = sizeof b;
    b.version = version;
    return b;
}

} // namespace

TEST(Exports, NullTablesAreRefused)
{
    PluginLibraryHandle lib;
    EXPECT_EQ(lib.getEntryPoints(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
    EXPECT_EQ(lib.initialize(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
}

TEST(Exports, EntryPointsFillNineSlotsAndLeaveTheRest)
{
    PluginLibraryHandle lib;
    NPPluginFuncs f = browserSetPluginTable();
    ASSERT_EQ(lib.getEntryPoints(&f), NPERR_NO_ERROR);
    EXPECT_EQ(f.version, 9);
    EXPECT_EQ(f.size, 0x1234);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f.event), 0x5678u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f.urlnotify), 0x9abcu);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f.javaClass), 0xdef0u);
    EXPECT_NE(f.newp, nullptr);
    EXPECT_NE(f.destroy, nullptr);
    EXPECT_NE(f.setwindow, nullptr);
    EXPECT_NE(f.newstream, nullptr);
    EXPECT_NE(f.destroystream, nullptr);
    EXPECT_NE(f.asfile, nullptr);
    EXPECT_NE(f.writeready, nullptr);
    EXPECT_NE(f.write, nullptr);
    EXPECT_NE(f.print, nullptr);
    EXPECT_EQ(f.getvalue, nullptr);
}

struct InitializeCase
{
    std::uint16_t browserVersion;
    NPError expected;
    bool writesNotifyAndJava;
};

class InitializeVersions : public testing::TestWithParam<InitializeCase>
{
};

TEST_P(InitializeVersions, AnswerAndSlotsFollowTheBrowserVersion)
{
    const InitializeCase c = GetParam();
    PluginLibraryHandle lib;
    NPPluginFuncs f = browserSetPluginTable();
    ASSERT_EQ(lib.getEntryPoints(&f), NPERR_NO_ERROR);
    NPNetscapeFuncs b = browserTable(c.browserVersion);
    EXPECT_EQ(lib.initialize(&b), c.expected);
    if (c.writesNotifyAndJava) {
        EXPECT_NE(reinterpret_cast<std::uintptr_t>(f.urlnotify), 0x9abcu);
        EXPECT_NE(f.urlnotify, nullptr);
        EXPECT_EQ(f.javaClass, nullptr);
    } else {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f.urlnotify), 0x9abcu);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f.javaClass), 0xdef0u);
    }
    EXPECT_EQ(lib.shutdown(), NPERR_NO_ERROR);
}

INSTANTIATE_TEST_SUITE_P(Exports, InitializeVersions,
    testing::Values(InitializeCase { 0x0100, NPERR_INCOMPATIBLE_VERSION_ERROR, false },
        InitializeCase { 0x0109, NPERR_INCOMPATIBLE_VERSION_ERROR, false },
        InitializeCase { 0x0008, NPERR_NO_ERROR, false }, InitializeCase { 0x0009, NPERR_NO_ERROR, true },
        InitializeCase { 0x001b, NPERR_NO_ERROR, true }),
    [](const testing::TestParamInfo<InitializeCase>& info) {
        char name[16];
        std::snprintf(name, sizeof name, "Version%04x", info.param.browserVersion);
        return std::string(name);
    });

TEST(Exports, InitializeWithoutEntryPointsTouchesNoTable)
{
    PluginLibraryHandle lib;
    NPNetscapeFuncs b = browserTable(0x001b);
    EXPECT_EQ(lib.initialize(&b), NPERR_NO_ERROR);
    EXPECT_EQ(lib.shutdown(), NPERR_NO_ERROR);
}

TEST(Exports, OnlyTheEntryPointsAreVisible)
{
    PluginLibraryHandle lib;
    for (const char* name :
        { "NP_GetEntryPoints", "NP_Initialize", "NP_Shutdown", "NP_GetMIMEDescription", "NP_GetValue" })
        EXPECT_NE(lib.raw(name), nullptr) << name;
    for (const char* name :
        { "NPP_New", "NPP_Destroy", "_Z7Pluginsv", "_ZN7TPlugin8RegisterEPFP7TPluginP7_NPP" })
        EXPECT_EQ(lib.raw(name), nullptr) << name;
}

TEST(Exports, LinuxDiscoveryNamesThePlugin)
{
    PluginLibraryHandle lib;
    auto mime = lib.symbol<NP_GetMIMEDescriptionFunc>("NP_GetMIMEDescription");
    ASSERT_NE(mime, nullptr);
    EXPECT_STREQ(mime(), "application/x-brevant-plugin::Brevant Patent Search Tool Plug-in");
    auto getValue = lib.symbol<NP_GetValueFunc>("NP_GetValue");
    const char* text = nullptr;
    EXPECT_EQ(getValue(nullptr, NPPVpluginNameString, &text), NPERR_NO_ERROR);
    EXPECT_STREQ(text, BREVANT_FILE_OPEN_NAME);
    EXPECT_EQ(getValue(nullptr, NPPVpluginDescriptionString, &text), NPERR_NO_ERROR);
    EXPECT_STREQ(text, BREVANT_FILE_DESCRIPTION);
    EXPECT_EQ(getValue(nullptr, NPPVpluginWindowBool, &text), NPERR_INVALID_PARAM);
    EXPECT_EQ(getValue(nullptr, NPPVpluginNameString, nullptr), NPERR_INVALID_PARAM);
}

// A browser may call with no instance object; the built library answers with codes.
TEST(Exports, MissingInstanceCodesThroughTheTable)
{
    PluginLibraryHandle lib;
    NPPluginFuncs f = browserSetPluginTable();
    ASSERT_EQ(lib.getEntryPoints(&f), NPERR_NO_ERROR);
    NPNetscapeFuncs b = browserTable(0x001b);
    ASSERT_EQ(lib.initialize(&b), NPERR_NO_ERROR);
    NPP_t noObject { nullptr, nullptr };
    for (NPP npp : { static_cast<NPP>(nullptr), &noObject }) {
        NPStream stream {};
        std::uint16_t stype = NP_NORMAL;
        char buffer[2] = {};
        EXPECT_EQ(f.destroy(npp, nullptr), NPERR_NO_ERROR);
        EXPECT_EQ(f.setwindow(npp, nullptr), NPERR_GENERIC_ERROR);
        EXPECT_EQ(f.newstream(npp, nullptr, &stream, 0, &stype), NPERR_GENERIC_ERROR);
        EXPECT_EQ(f.destroystream(npp, &stream, NPRES_DONE), NPERR_GENERIC_ERROR);
        EXPECT_EQ(f.writeready(npp, &stream), 1);
        EXPECT_EQ(f.write(npp, &stream, 0, 2, buffer), 1);
        f.asfile(npp, &stream, nullptr);
        f.print(npp, nullptr);
        f.urlnotify(npp, nullptr, NPRES_DONE, nullptr);
    }
    EXPECT_EQ(f.newp(nullptr, nullptr, NP_EMBED, 0, nullptr, nullptr, nullptr), NPERR_GENERIC_ERROR);

    // The registered form class takes every type; an instance without parameters has empty lists.
    NPP_t npp { nullptr, nullptr };
    EXPECT_EQ(f.newp(const_cast<char*>("text/unrelated"), &npp, NP_EMBED, 0, nullptr, nullptr, nullptr),
        NPERR_NO_ERROR);
    EXPECT_NE(npp.pdata, nullptr);
    EXPECT_EQ(f.destroy(&npp, nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(lib.shutdown(), NPERR_NO_ERROR);
}

namespace {

// What the browser answers when the plug-in asks whether it embeds through XEmbed.
NPError gSupportsXEmbedAnswer = NPERR_NO_ERROR;
NPBool gSupportsXEmbed = 1;

NPError NP_LOADDS browserGetValue(NPP, NPNVariable variable, void* value)
{
    if (variable != NPNVSupportsXEmbedBool)
        return NPERR_GENERIC_ERROR;
    if (gSupportsXEmbedAnswer == NPERR_NO_ERROR)
        *static_cast<NPBool*>(value) = gSupportsXEmbed;
    return gSupportsXEmbedAnswer;
}

} // namespace

// Linux browsers call no NP_GetEntryPoints: NP_Initialize fills the table
// they pass, and getvalue tells whether the window will be an X window.
TEST(Exports, LinuxBrowsersGetTheTableFromInitializeAndAnXEmbedAnswer)
{
    PluginLibraryHandle lib;
    NPPluginFuncs f = browserSetPluginTable();
    f.size = sizeof f;
    f.version = 0;
    NPNetscapeFuncs b = browserTable(0x001b);
    b.getvalue = &browserGetValue;
    ASSERT_EQ(lib.symbol<NP_InitializeFunc>("NP_Initialize")(&b, &f), NPERR_NO_ERROR);
    EXPECT_EQ(f.version, 9);
    EXPECT_NE(f.newp, nullptr);
    EXPECT_NE(f.setwindow, nullptr);
    EXPECT_NE(f.urlnotify, nullptr);
    ASSERT_NE(f.getvalue, nullptr);

    struct Case
    {
        const char* browser;
        NPError answer;
        NPBool supports;
        NPBool expected;
    };
    for (const Case& c : { Case { "embeds through XEmbed", NPERR_NO_ERROR, 1, 1 },
             Case { "does not", NPERR_NO_ERROR, 0, 0 }, Case { "cannot say", NPERR_GENERIC_ERROR, 1, 0 } }) {
        gSupportsXEmbedAnswer = c.answer;
        gSupportsXEmbed = c.supports;
        NPP_t npp { nullptr, nullptr };
        ASSERT_EQ(f.newp(const_cast<char*>(BREVANT_MIME_TYPE), &npp, NP_EMBED, 0, nullptr, nullptr, nullptr),
            NPERR_NO_ERROR);
        NPBool needs = 7;
        EXPECT_EQ(f.getvalue(&npp, NPPVpluginNeedsXEmbed, &needs), NPERR_NO_ERROR) << c.browser;
        EXPECT_EQ(needs, c.expected) << c.browser;
        const char* name = nullptr;
        EXPECT_EQ(f.getvalue(&npp, NPPVpluginNameString, &name), NPERR_NO_ERROR);
        EXPECT_STREQ(name, BREVANT_FILE_OPEN_NAME);
        EXPECT_EQ(f.destroy(&npp, nullptr), NPERR_NO_ERROR);
        EXPECT_EQ(f.getvalue(&npp, NPPVpluginNeedsXEmbed, &needs), NPERR_INVALID_INSTANCE_ERROR);
    }
    EXPECT_EQ(lib.shutdown(), NPERR_NO_ERROR);
}
