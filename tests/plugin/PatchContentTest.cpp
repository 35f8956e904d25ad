/*
 * Checks how a patch model gets the content a patch refers to, such as sample files, from a
 * separate content thread. An edit publishes a snapshot at once and, when the content key changes,
 * posts a request. The content thread resolves it through a loader that the tests can hold and
 * release, and pumping messages then installs the result and publishes again. The tests follow
 * that path by snapshot sequence numbers, requested keys and the paths the loader was asked for.
 * The final test uses a model with its own loader to check the reasons given for refused files.
 */
#include "FakeUserFiles.h"
#include "ProcessorFixture.h"
#include "common/AudioFixtures.h"
#include "patch/ParamRegistry.h"
#include "plugin/UserSample.h"

#include "content/SampleData.h"
#include "engine/PatchSnapshot.h"

#include <thread>

namespace vtl::test {
namespace {

class PatchContentTest : public ProcessorFixture {
protected:
    PatchContentTest() : model(std::make_unique<plugin::PatchModel>(false, std::vector<juce::RangedAudioParameter*>()))
    {
        // Installed before prepare, so the first request already goes to the fake files. The
        // loader reaches them through this, which is why files is declared before model: members
        // are destroyed in reverse order, so the model goes first.
        model->cache().setUserFileLoader(
            [this](const std::string& path, const std::atomic<bool>*) { return files.load(path); });
        model->prepare(48000.0, 512);
        // Once the content has settled, sequence numbers move only through what the test itself
        // does.
        EXPECT_TRUE(pumpUntil([this] { return model->contentSettled(); }));
    }

    void setChopPath(int layer, const std::string& path)
    {
        // The path is part of what the content key covers, so each call with a new path publishes
        // a snapshot at once and also posts a request.
        model->editPatch(
            "Sample", [&](PatchData& p) { p.chop.layers[size_t(layer)].samplePath = path; }, true);
    }

    FakeUserFiles files;
    std::unique_ptr<plugin::PatchModel> model;
};

TEST_F(PatchContentTest, KeyFollowsRateOscillatorsAndFilesOnly)
{
    const std::vector<float> values = params().defaults();
    const PatchData patch = PatchData::makeDefault(false);
    const std::string base = plugin::PatchModel::contentKey(values, patch, 48000.0);
    // Searching backwards from position 0 makes rfind a prefix test. The rate enters the key as a
    // whole number, cut rather than rounded: 44100.9 gives 44100.
    EXPECT_EQ(base.rfind("48000|", 0), 0u);
    EXPECT_EQ(plugin::PatchModel::contentKey(values, patch, 44100.9).rfind("44100|", 0), 0u);

    std::vector<float> other = values;
    other[size_t(index("voice_ceiling"))] = 300.0f;
    EXPECT_EQ(plugin::PatchModel::contentKey(other, patch, 48000.0), base);
    for (const char* id : {"oscA_engine", "oscH_source", "noise2_type", "oscC_on"}) {
        // Each id is changed alone, starting from the defaults, so one that is missing from the
        // key cannot hide behind another.
        std::vector<float> changed = values;
        changed[size_t(index(id))] += 1.0f;
        EXPECT_NE(plugin::PatchModel::contentKey(changed, patch, 48000.0), base) << id;
    }
    PatchData withFile = patch;
    withFile.fx[47].ir = "/x/hall.wav";
    EXPECT_NE(plugin::PatchModel::contentKey(values, withFile, 48000.0).find("|IR47/x/hall.wav"), std::string::npos);
}

TEST_F(PatchContentTest, EditPublishesAtOnceAndAgainWhenTheContentArrives)
{
    const uint64_t before = currentSequence(*model);
    // Held before the edit, so that the load cannot be finished by the time the next checks run.
    files.hold("/x/a.wav");
    setChopPath(0, "/x/a.wav");
    EXPECT_EQ(currentSequence(*model), before + 1); // at once, with the old content
    EXPECT_FALSE(model->contentSettled());
    EXPECT_EQ(model->content().chop[0], nullptr);

    files.release();
    ASSERT_TRUE(pumpUntil([this] { return model->contentSettled(); }));
    // One publish for the edit and one for the arrival: before, before + 1, before + 2.
    EXPECT_EQ(currentSequence(*model), before + 2);
    ASSERT_NE(model->content().chop[0], nullptr);
    EXPECT_EQ(model->content().chop[0]->name, "/x/a.wav");

    // A change that cannot touch content posts no request and publishes once.
    const auto requested = model->requestedKey();
    model->applyValue(index("voice_ceiling"), 77.0f);
    model->publish();
    EXPECT_EQ(model->requestedKey(), requested);
    EXPECT_EQ(currentSequence(*model), before + 3);
}

TEST_F(PatchContentTest, OfThreeQuickRequestsTheMiddleIsNeverResolved)
{
    files.hold("/x/a.wav");
    setChopPath(0, "/x/a.wav");
    // Without this wait the thread might wake only after the second edit and resolve b.wav, and
    // the test would fail by timing alone.
    ASSERT_TRUE(files.waitFor("/x/a.wav")); // the content thread is inside the first request
    setChopPath(0, "/x/b.wav");
    setChopPath(0, "/x/c.wav");
    // Read while the first load is still held, so it counts the publishes of the three edits and
    // none from arriving content.
    const uint64_t afterEdits = currentSequence(*model);
    files.release();

    ASSERT_TRUE(pumpUntil([this] { return model->contentSettled(); }));
    const auto paths = files.paths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/x/b.wav"), 0);
    EXPECT_EQ(paths.back(), "/x/c.wav");
    // The earlier result is installed too unless the newest one replaced it
    // before the message thread took it.
    EXPECT_GE(currentSequence(*model), afterEdits + 1);
    EXPECT_LE(currentSequence(*model), afterEdits + 2);
    ASSERT_NE(model->content().chop[0], nullptr);
    EXPECT_EQ(model->content().chop[0]->name, "/x/c.wav");
}

TEST_F(PatchContentTest, PrepareAtANewRateRequestsTheContentAgain)
{
    setChopPath(0, "/x/a.wav");
    ASSERT_TRUE(pumpUntil([this] { return model->contentSettled(); }));
    // The audio thread pins one snapshot; later ones pile up behind it.
    model->exchange().acquire();
    const uint64_t pinned = currentSequence(*model);
    model->publish();
    model->publish();
    // The list runs oldest first: the pinned snapshot heads it and the two later ones wait behind.
    ASSERT_EQ(model->exchange().retainedSequences().front(), pinned);
    // This frees even the snapshot pinned by acquire, so prepare must not run while the audio
    // thread is still reading one.
    model->prepare(44100.0, 256);
    EXPECT_EQ(model->requestedKey().rfind("44100|", 0), 0u);
    const auto left = model->exchange().retainedSequences();
    EXPECT_EQ(std::count(left.begin(), left.end(), pinned), 0); // audio stopped: all but the current freed
    EXPECT_LE(left.size(), 2u);
    EXPECT_DOUBLE_EQ(model->sampleRate(), 44100.0);
    ASSERT_TRUE(pumpUntil([this] { return model->contentSettled(); }));

    // Off the message thread the pool is prepared and the request only raised.
    std::thread host([this] { model->prepareElsewhere(96000.0, 64); });
    // Joined first, so that the other thread's writes are visible here. The model already reports
    // 96000 while the requested key still says 44100. The first serveRepublish posts the new key
    // and returns true; the second finds the raised request used up and returns false.
    host.join();
    EXPECT_DOUBLE_EQ(model->sampleRate(), 96000.0);
    EXPECT_EQ(model->requestedKey().rfind("44100|", 0), 0u);
    EXPECT_TRUE(model->serveRepublish());
    EXPECT_FALSE(model->serveRepublish());
    EXPECT_EQ(model->requestedKey().rfind("96000|", 0), 0u);
}

TEST_F(PatchContentTest, DestructionLeavesALongItemToTheContentThreadWhichStopsAfterIt)
{
    // The loader holds the content thread inside the first file until it is
    // released; `loaderAlive` tells when the thread has let the cache (and
    // this loader with it) go.
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> loaderAlive = token;
    model->cache().setUserFileLoader(
        [this, token](const std::string& path, const std::atomic<bool>*) { return files.load(path); });
    // Only the loader's copy may keep the token alive. With the test's own reference left in place
    // the weak pointer could not expire.
    token.reset();
    files.hold("/x/slow.wav");
    model->editPatch(
        "Samples",
        [](PatchData& p) {
            p.chop.layers[0].samplePath = "/x/slow.wav";
            p.chop.layers[1].samplePath = "/x/never.wav";
        },
        true);
    ASSERT_TRUE(files.waitFor("/x/slow.wav"));
    model.reset(); // returns while the item is still held
    EXPECT_FALSE(loaderAlive.expired());
    files.release();
    // Polls for up to 30 s, 3000 times 10 ms. The wait also keeps the fixture alive while the
    // content thread is inside the loader, which still uses files.
    for (int i = 0; i < 3000 && !loaderAlive.expired(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(loaderAlive.expired());
    // never.wav belonged to the same request, so the thread gave up between two items of one
    // request, not just between requests.
    EXPECT_EQ(files.paths(), std::vector<std::string>{"/x/slow.wav"});
}

TEST_F(PatchContentTest, RefusedUserFilesAreToldWithWhy)
{
    // The model's own loader, without the decoder program: a FLAC file is
    // refused, as are a WAV of 1441 channels and a missing file.
    plugin::setDecoderProgram(home_.root().getChildFile("no-decoder").getFullPathName().toStdString());
    const juce::File flac = home_.root().getChildFile("tone.flac");
    const juce::File wide = home_.root().getChildFile("wide.wav");
    const std::string wideBytes = wideWav(1441, 32, 3, 10);
    ASSERT_TRUE(flac.replaceWithText("fLaC"));
    ASSERT_TRUE(wide.replaceWithData(wideBytes.data(), wideBytes.size()));
    // A separate model, because the fixture's has the fake loader installed.
    plugin::PatchModel real(false, std::vector<juce::RangedAudioParameter*>());
    real.prepare(48000.0, 512);
    real.editPatch(
        "Samples",
        [&](PatchData& p) {
            p.chop.layers[0].samplePath = flac.getFullPathName().toStdString();
            p.chop.layers[1].samplePath = wide.getFullPathName().toStdString();
            p.chop.layers[2].samplePath = home_.root().getChildFile("missing.wav").getFullPathName().toStdString();
        },
        true);
    EXPECT_TRUE(pumpUntil([&] { return real.contentSettled(); }));
    plugin::setDecoderProgram("");
    // Refusals come in layer order with the bare file name, not the full path. Taking them empties
    // the list, so each is told once.
    EXPECT_EQ(real.takeRefusedFiles(),
              (std::vector<std::string>{"tone.flac: the decoder program cannot be started here, and only WAV and AIFF "
                                        "files are decoded without it",
                                        "wide.wav: the file has 1441 channels, more than the 256 a sample may have",
                                        "missing.wav: the path is not a regular file"}));
    EXPECT_TRUE(real.takeRefusedFiles().empty());
}

} // namespace
} // namespace vtl::test
