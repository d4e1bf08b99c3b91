// The registry of plug-in classes and the NPP_ functions, driven in-process
// with plug-in classes of the test's own.

#include "plugin/NPPlugin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// These count live CountedExtra and RecordingPlugin objects. SetUp resets both to zero, so each
// test measures frees and leaks from a clean start.
int gExtraAlive = 0;
int gPluginsAlive = 0;

// Extra information that counts its live copies.
class CountedExtra : public TObject
{
public:
    CountedExtra() { ++gExtraAlive; }
    ~CountedExtra() override { --gExtraAlive; }
};

// Records what the NPP_ functions hand over and answers what it is told.
class RecordingPlugin : public TPlugin
{
public:
    // Passes every argument to TPlugin unchanged, so the accessors report exactly what NPP_New
    // handed over.
    RecordingPlugin(NPP AInstance, TObject* AExtraInfo, const QString& APluginType, std::uint16_t AMode,
        const QStringList& AParamNames, const QStringList& AParamValues, NPSavedData* ASaved)
        : TPlugin(AInstance, AExtraInfo, APluginType, AMode, AParamNames, AParamValues, ASaved)
    {
        ++gPluginsAlive;
    }
    ~RecordingPlugin() override { --gPluginsAlive; }

    // Each override throws while fail is set, which lets a test see how the NPP_ wrapper turns an
    // exception into a failure value. Otherwise it answers a recognisable value: 4096 here, and
    // Write echoes len.
    std::int32_t WriteReady(NPStream*) override
    {
        if (fail)
            throw std::runtime_error("write ready failed");
        return 4096;
    }
    std::int32_t Write(NPStream*, std::int32_t, std::int32_t len, void*) override
    {
        if (fail)
            throw std::runtime_error("write failed");
        return len;
    }
    NPError NewStream(const QString& type, NPStream*, bool, std::uint16_t* stype) override
    {
        if (fail)
            throw std::runtime_error("new stream failed");
        // Records the type as converted to a QString and writes NP_ASFILEONLY to the
        // out-parameter, so a test can see both reached the caller.
        lastText = type;
        *stype = NP_ASFILEONLY;
        return NPERR_NO_ERROR;
    }
    NPError DestroyStream(NPStream*, NPReason reason) override
    {
        if (fail)
            throw std::runtime_error("destroy stream failed");
        // Success for NPRES_DONE and NPERR_NO_DATA for any other reason, so the answer shows which
        // reason arrived.
        return reason == NPRES_DONE ? NPERR_NO_ERROR : NPERR_NO_DATA;
    }
    void StreamAsFile(NPStream*, const QString& file) override
    {
        if (fail)
            throw std::runtime_error("as file failed");
        lastText = file;
    }
    void URLNotify(const QString& url, NPReason, void*) override
    {
        if (fail)
            throw std::runtime_error("notify failed");
        lastText = url;
    }
    void Print(NPPrint*) override
    {
        if (fail)
            throw std::runtime_error("print failed");
    }
    NPError SetWindow(NPWindow* window) override
    {
        if (fail)
            throw std::runtime_error("set window failed");
        // Passes on to the base so that WindowHandle still follows the window.
        return TPlugin::SetWindow(window);
    }

    bool fail = false;
    QString lastText;
};

// Behaves exactly like RecordingPlugin but is a separate class, so a dynamic_cast shows which
// registration built an instance.
class OtherPlugin : public RecordingPlugin
{
public:
    using RecordingPlugin::RecordingPlugin;
};

// Construction always throws, so NPP_New's handling of a failed factory can be checked.
class ThrowingPlugin : public TPlugin
{
public:
    ThrowingPlugin(NPP AInstance, TObject* AExtraInfo, const QString& APluginType, std::uint16_t AMode,
        const QStringList& AParamNames, const QStringList& AParamValues, NPSavedData* ASaved)
        : TPlugin(AInstance, AExtraInfo, APluginType, AMode, AParamNames, AParamValues, ASaved)
    {
        throw std::runtime_error("cannot start");
    }
};

class Registry : public testing::Test
{
protected:
    // Plugins() is one registry shared by every test, so it is cleared in both SetUp and TearDown
    // to stop one test's registrations from answering in another. The entry points come straight
    // from the in-process NP_GetEntryPoints.
    void SetUp() override
    {
        Plugins().Clear();
        gExtraAlive = 0;
        gPluginsAlive = 0;
        std::memset(&funcs, 0, sizeof funcs);
        ASSERT_EQ(NP_GetEntryPoints(&funcs), NPERR_NO_ERROR);
    }
    void TearDown() override { Plugins().Clear(); }

    // Calls newp in NP_EMBED mode without saved data. With the defaults the instance gets no
    // parameters at all.
    NPError create(
        NPP_t* npp, const char* type, std::int16_t argc = 0, char** argn = nullptr, char** argv = nullptr)
    {
        return funcs.newp(const_cast<char*>(type), npp, NP_EMBED, argc, argn, argv, nullptr);
    }

    NPPluginFuncs funcs;
};

struct SplitCase
{
    const char* text;
    QStringList items;
};

class MimeTypeSplitting : public testing::TestWithParam<SplitCase>
{
};

struct AcceptCase
{
    const char* registered;
    const char* type;
    bool accepted;
};

class MimeTypeAcceptance : public testing::TestWithParam<AcceptCase>
{
};

} // namespace

TEST_P(MimeTypeSplitting, ItemsAsWritten)
{
    EXPECT_EQ(TPluginClassInfo::SplitMimeTypes(GetParam().text), GetParam().items) << GetParam().text;
}

// Both ';' and '|' separate items, and leading separators are skipped. A run of separators between
// two items counts as one, so "a;|;b" gives a and b. A trailing separator adds one empty item, so
// "|a|" gives a and "". Spaces are kept as written.
INSTANTIATE_TEST_SUITE_P(Registry, MimeTypeSplitting,
    testing::Values(SplitCase { "", {} }, SplitCase { "text/a", { "text/a" } },
        SplitCase { "text/a;", { "text/a", "" } }, SplitCase { ";;text/a", { "text/a" } },
        SplitCase { "text/a|text/b", { "text/a", "text/b" } }, SplitCase { "a;|;b", { "a", "b" } },
        SplitCase { ";", { "" } }, SplitCase { "|a|", { "a", "" } },
        SplitCase { " a ; b", { " a ", " b" } }));

TEST_P(MimeTypeAcceptance, RegistrationTextDecides)
{
    const AcceptCase c = GetParam();
    TPluginClassInfo info(c.registered, &PluginFactory<RecordingPlugin>, nullptr);
    EXPECT_EQ(TPlugin::IsInterested(info.MimeTypes(), QString::fromUtf8(c.type), NP_EMBED, {}, {}, nullptr),
        c.accepted)
        << "'" << c.registered << "' for '" << c.type << "'";
}

// An empty registration accepts every type, including the empty one. A list holding an empty item,
// such as "text/a;", also accepts anything. ";;text/a" has no empty item because leading
// separators are dropped, so text/b is refused. Matching ignores case for A to Z only, and a
// trailing space makes a different type.
INSTANTIATE_TEST_SUITE_P(Registry, MimeTypeAcceptance,
    testing::Values(AcceptCase { "", "text/anything", true }, AcceptCase { "", "", true },
        AcceptCase { "text/a;", "text/z", true }, AcceptCase { "text/a|text/b", "TEXT/B", true },
        AcceptCase { "text/a|text/b", "text/a", true }, AcceptCase { "text/a|text/b", "text/c", false },
        AcceptCase { ";;text/a", "text/b", false }, AcceptCase { "text/a", "text/a ", false },
        AcceptCase { "text/a", "", false },
        AcceptCase { "APPLICATION/X-Brevant-Plugin", "application/x-brevant-plugin", true },
        // Only A to Z fold; other letters must match exactly.
        AcceptCase { "text/\xc3\xa4", "TEXT/\xc3\x84", false },
        AcceptCase { "text/\xc3\xa4", "TEXT/\xc3\xa4", true }));

// Registering a null class throws with this exact message, and it must still delete the extra
// information it was handed and leave the registry empty.
TEST_F(Registry, NullClassIsRefusedAndItsExtraInfoFreed)
{
    try {
        TPlugin::Register(nullptr, "text/a", new CountedExtra);
        FAIL() << "registration of a null class succeeded";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "NIL plugin class not allowed");
    }
    EXPECT_EQ(Plugins().Count(), 0);
    EXPECT_EQ(gExtraAlive, 0);
}

// The registry owns each entry's extra information and deletes it on Clear. An entry without extra
// information is allowed and frees nothing.
TEST_F(Registry, FreeingTheRegistryFreesEveryExtraInfo)
{
    TPlugin::Register<RecordingPlugin>("text/a", new CountedExtra);
    TPlugin::Register<RecordingPlugin>("text/b", new CountedExtra);
    TPlugin::Register<RecordingPlugin>("text/c", nullptr);
    EXPECT_EQ(gExtraAlive, 2);
    Plugins().Clear();
    EXPECT_EQ(gExtraAlive, 0);
}

// Two entries accept text/a, and Find returns the later one. Creating with "TEXT/A" matches
// despite the case, PluginType keeps the text as requested, and the object only borrows the
// entry's extra information.
TEST_F(Registry, LaterRegistrationWins)
{
    auto* first = new CountedExtra;
    auto* second = new CountedExtra;
    TPlugin::Register<RecordingPlugin>("text/a", first);
    TPlugin::Register<OtherPlugin>("text/b|text/a", second);
    TPlugin::Register<RecordingPlugin>("text/c", nullptr);
    TPluginClassInfo* found = Plugins().Find("text/a", NP_EMBED, {}, {}, nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->ExtraInfo(), second);

    NPP_t npp { nullptr, nullptr };
    ASSERT_EQ(create(&npp, "TEXT/A"), NPERR_NO_ERROR);
    auto* object = static_cast<TPlugin*>(npp.pdata);
    EXPECT_NE(dynamic_cast<OtherPlugin*>(object), nullptr);
    EXPECT_EQ(object->ExtraInfo(), second) << "the instance borrows the entry's extra information";
    EXPECT_EQ(object->PluginType(), "TEXT/A");
    EXPECT_EQ(funcs.destroy(&npp, nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(gExtraAlive, 2) << "destroying an instance leaves the registry's objects alone";
}

// When no class accepts the type, newp fails without constructing an object and without writing
// pdata, so the sentinel pointer stays as it was.
TEST_F(Registry, NoInterestedClassLeavesTheInstanceAlone)
{
    TPlugin::Register<RecordingPlugin>("text/a|text/b", nullptr);
    void* untouched = reinterpret_cast<void*>(0x1234);
    NPP_t npp { untouched, nullptr };
    EXPECT_EQ(create(&npp, "application/x-other"), NPERR_GENERIC_ERROR);
    EXPECT_EQ(npp.pdata, untouched);
    EXPECT_EQ(gPluginsAlive, 0);
}

// The empty registration accepts text/a, so the throwing constructor runs and its exception
// becomes NPERR_GENERIC_ERROR with pdata still null. A null NPP gets the same error.
TEST_F(Registry, FailedConstructionIsAnError)
{
    TPlugin::Register<ThrowingPlugin>("", nullptr);
    NPP_t npp { nullptr, nullptr };
    EXPECT_EQ(create(&npp, "text/a"), NPERR_GENERIC_ERROR);
    EXPECT_EQ(npp.pdata, nullptr);
    EXPECT_EQ(create(nullptr, "text/a"), NPERR_GENERIC_ERROR);
}

// With no parameters both lists are empty, Instance is the NPP that was passed in, and there is no
// window yet.
TEST_F(Registry, EmbeddingParametersStayIndexAligned)
{
    TPlugin::Register<RecordingPlugin>("", nullptr);
    NPP_t npp { nullptr, nullptr };
    ASSERT_EQ(create(&npp, "text/a"), NPERR_NO_ERROR);
    auto* object = static_cast<TPlugin*>(npp.pdata);
    EXPECT_TRUE(object->ParamNames().isEmpty());
    EXPECT_TRUE(object->ParamValues().isEmpty());
    EXPECT_EQ(object->Instance(), &npp);
    EXPECT_EQ(object->WindowHandle(), nullptr);
    funcs.destroy(&npp, nullptr);

    char n0[] = "src", n1[] = "hidden", n2[] = "caption";
    char v0[] = "x.dat",
         v2[] = "Gr\xc3\xbc\xc3\x9f"
                "e";
    char* argn[] = { n0, n1, n2 };
    char* argv[] = { v0, nullptr, v2 };
    // A null type gives an empty PluginType, which the empty registration still accepts.
    ASSERT_EQ(create(&npp, nullptr, 3, argn, argv), NPERR_NO_ERROR);
    object = static_cast<TPlugin*>(npp.pdata);
    EXPECT_EQ(object->PluginType(), "");
    EXPECT_EQ(object->ParamNames(), QStringList({ "src", "hidden", "caption" }));
    // The null value for hidden becomes an empty string, so the value at index 2 still lines up
    // with caption. Values are decoded as UTF-8.
    EXPECT_EQ(object->ParamValues(),
        QStringList({ "x.dat", "",
            QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                              "e") }));
    funcs.destroy(&npp, nullptr);
    EXPECT_EQ(gPluginsAlive, 0);
}

// destroy deletes the object and clears pdata. A second destroy therefore sees no object and still
// reports success.
TEST_F(Registry, DestroyFreesTheObjectAndForgetsIt)
{
    TPlugin::Register<RecordingPlugin>("", nullptr);
    NPP_t npp { nullptr, nullptr };
    ASSERT_EQ(create(&npp, "text/a"), NPERR_NO_ERROR);
    EXPECT_EQ(gPluginsAlive, 1);
    EXPECT_EQ(funcs.destroy(&npp, nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(gPluginsAlive, 0);
    EXPECT_EQ(npp.pdata, nullptr);
    EXPECT_EQ(funcs.destroy(&npp, nullptr), NPERR_NO_ERROR) << "a second destroy finds nothing to free";
}

// Every NPP_ function with no instance object: the failure values, and no crash.
TEST_F(Registry, MissingInstanceAnswers)
{
    // Each call is tried with a null NPP and with an NPP whose pdata is null. In both cases
    // destroy succeeds, the NPError calls give a generic error, writeready and write answer 1, and
    // stype is never written.
    NPP_t empty { nullptr, nullptr };
    for (NPP npp : { static_cast<NPP>(nullptr), &empty }) {
        NPStream stream {};
        std::uint16_t stype = NP_NORMAL;
        char buffer[4] = {};
        EXPECT_EQ(funcs.destroy(npp, nullptr), NPERR_NO_ERROR);
        EXPECT_EQ(funcs.setwindow(npp, nullptr), NPERR_GENERIC_ERROR);
        EXPECT_EQ(funcs.newstream(npp, nullptr, &stream, 0, &stype), NPERR_GENERIC_ERROR);
        EXPECT_EQ(funcs.destroystream(npp, &stream, NPRES_DONE), NPERR_GENERIC_ERROR);
        EXPECT_EQ(funcs.writeready(npp, &stream), 1);
        EXPECT_EQ(funcs.write(npp, &stream, 0, 4, buffer), 1);
        funcs.asfile(npp, &stream, "/tmp/x");
        funcs.print(npp, nullptr);
        NPNetscapeFuncs browser {};
        browser.version = 0x001b;
        ASSERT_EQ(NP_Initialize(&browser), NPERR_NO_ERROR);
        funcs.urlnotify(npp, "http://x/", NPRES_DONE, nullptr);
        EXPECT_EQ(stype, NP_NORMAL);
    }
}

// While the object works normally, results and converted strings pass through unchanged.
// NPRES_USER_BREAK, for instance, comes back as the object's NPERR_NO_DATA.
TEST_F(Registry, CallsReachTheObjectAndItsFailuresBecomeCodes)
{
    TPlugin::Register<RecordingPlugin>("", nullptr);
    NPNetscapeFuncs browser {};
    browser.version = 0x001b;
    ASSERT_EQ(NP_Initialize(&browser), NPERR_NO_ERROR);
    NPP_t npp { nullptr, nullptr };
    ASSERT_EQ(create(&npp, "text/a"), NPERR_NO_ERROR);
    auto* object = static_cast<RecordingPlugin*>(npp.pdata);
    NPStream stream {};
    std::uint16_t stype = NP_NORMAL;
    char buffer[8] = {};

    EXPECT_EQ(funcs.writeready(&npp, &stream), 4096);
    EXPECT_EQ(funcs.write(&npp, &stream, 0, 8, buffer), 8);
    EXPECT_EQ(funcs.newstream(&npp, const_cast<char*>("text/plain"), &stream, 1, &stype), NPERR_NO_ERROR);
    EXPECT_EQ(object->lastText, "text/plain");
    EXPECT_EQ(stype, NP_ASFILEONLY);
    EXPECT_EQ(funcs.destroystream(&npp, &stream, NPRES_USER_BREAK), NPERR_NO_DATA);
    funcs.asfile(&npp, &stream, "/tmp/f\xc3\xa9");
    EXPECT_EQ(object->lastText, QString::fromUtf8("/tmp/f\xc3\xa9"));
    funcs.urlnotify(&npp, "http://example.test/", NPRES_DONE, nullptr);
    EXPECT_EQ(object->lastText, "http://example.test/");
    EXPECT_EQ(funcs.setwindow(&npp, nullptr), NPERR_NO_ERROR);

    // Once fail is set, the exceptions become failure values: 1 for writeready and write and a
    // generic error for the NPError calls, while the void calls return quietly. destroy still
    // succeeds and frees the object.
    object->fail = true;
    EXPECT_EQ(funcs.writeready(&npp, &stream), 1);
    EXPECT_EQ(funcs.write(&npp, &stream, 0, 8, buffer), 1);
    EXPECT_EQ(funcs.newstream(&npp, nullptr, &stream, 0, &stype), NPERR_GENERIC_ERROR);
    EXPECT_EQ(funcs.destroystream(&npp, &stream, NPRES_DONE), NPERR_GENERIC_ERROR);
    EXPECT_EQ(funcs.setwindow(&npp, nullptr), NPERR_GENERIC_ERROR);
    funcs.asfile(&npp, &stream, "x");
    funcs.urlnotify(&npp, "x", NPRES_DONE, nullptr);
    funcs.print(&npp, nullptr);
    EXPECT_EQ(funcs.destroy(&npp, nullptr), NPERR_NO_ERROR);
}

// A TPlugin built directly, outside the registry, answers defaults: NewStream leaves stype as it
// was, and WriteReady and Write both answer 0. WindowHandle follows the window field of the last
// SetWindow, and a null NPWindow resets it to null.
TEST_F(Registry, BaseInstanceAnswersDefaults)
{
    TPlugin plugin(nullptr, nullptr, "text/a", NP_EMBED, {}, {}, nullptr);
    NPStream stream {};
    std::uint16_t stype = NP_SEEK;
    EXPECT_EQ(plugin.NewStream("text/a", &stream, false, &stype), NPERR_NO_ERROR);
    EXPECT_EQ(stype, NP_SEEK);
    EXPECT_EQ(plugin.DestroyStream(&stream, NPRES_DONE), NPERR_NO_ERROR);
    EXPECT_EQ(plugin.WriteReady(&stream), 0);
    EXPECT_EQ(plugin.Write(&stream, 0, 10, nullptr), 0);
    EXPECT_EQ(plugin.GetJavaClass(), nullptr);
    NPWindow w {};
    w.window = reinterpret_cast<void*>(0x40);
    EXPECT_EQ(plugin.SetWindow(&w), NPERR_NO_ERROR);
    EXPECT_EQ(plugin.WindowHandle(), reinterpret_cast<HWND>(0x40));
    EXPECT_EQ(plugin.SetWindow(nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(plugin.WindowHandle(), nullptr);
}
