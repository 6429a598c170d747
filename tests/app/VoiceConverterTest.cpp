// WeChat voice files to MP3: the kind read from the first bytes, the exact helper command
// lines, what is left behind when a helper is missing, hangs or fails, a decoder slower to
// start than its first bound (a busy machine) against one that hangs, file ids that would
// lead out of the Audio folder, the progress the scan page gets, and real conversions of a
// SILK and an AMR voice through the staged decoder and Debian's ffmpeg.

#include "services/VoiceConverter.h"

#include "sources/BackupFileIndex.h"
#include "services/HelperProcess.h"
#include "sources/StoredFile.h"

#include "BackupFixture.h"
#include "FakeHelpers.h"
#include "FileBytes.h"
#include "TestKit.h"
#include "VoiceFixture.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using Status = VoiceFileResult::Status;

// Ten bytes: one leading byte, then the nine of "#!SILK_V3". The length is passed because the
// leading byte may be any value, even zero, where a plain C string would end.
const std::string silkHead("\x02#!SILK_V3", 10);
const char* const WECHAT = "AppDomain-com.tencent.xin";

QString q(const std::string& s) { return QString::fromStdString(s); }

std::vector<std::string> ffmpegQuiet() { return {"-nostdin", "-hide_banner", "-loglevel", "error", "-y"}; }

// The first list is taken by value, so the temporary from ffmpegQuiet() can be extended and handed
// back. The order matters: the fixed ffmpeg switches come before the options of the input.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Fake "Decoder" and "ffmpeg" in a folder of their own. Both log their arguments; the decoder
// writes `pcmBytes` to its second argument; ffmpeg keeps a copy of its input (the intermediate
// file as it was when ffmpeg ran) in the capture folder and writes a small MP3 stand-in to the
// path named last.
struct FakeVoiceHelpers {
    // Must stay the first member: the paths below are built from it by their initialisers, which
    // run in the order of declaration.
    testkit::TempDir dir;
    std::string decoderLog = dir.file("decoder.log");
    std::string ffmpegLog = dir.file("ffmpeg.log");
    std::string captured = dir.file("captured");

    // The capture folder has to exist before the fake ffmpeg runs, since its cp copies into that
    // folder.
    FakeVoiceHelpers() { ::mkdir(captured.c_str(), 0755); }

    // The body runs after the line that logs the arguments, so a start is recorded even when the
    // body fails, crashes or hangs. "$2" is the PCM path the converter passes.
    std::string decoder(const std::string& body = "printf 'PCMPCMPCM' > \"$2\"") {
        return fakes::writeScript(dir.path(), "Decoder", fakes::logArguments(decoderLog) + body);
    }
    std::string ffmpeg(const std::string& body = "printf 'ID3fake' > \"${last#file:}\"") {
        // The shell loop finds the input as the argument after -i and leaves the final argument in
        // $last. With "-i file:/x/a.pcm file:/x/a.mp3", $in is /x/a.pcm and $last is
        // file:/x/a.mp3; a body strips "file:" itself. The copy comes before the body, so a body
        // that fails or hangs still leaves the intermediate file in the capture folder.
        return fakes::writeScript(dir.path(), "ffmpeg",
                                  fakes::logArguments(ffmpegLog) +
                                      "prev=; for a in \"$@\"; do [ \"$prev\" = -i ] && in=${a#file:}; prev=$a; last=$a; done\n"
                                      "cp \"$in\" '" + captured + "/'\n" + body);
    }
    // The patient bounds keep the defaults of VoiceHelpers; a test that needs a helper to time out
    // for good sets them itself.
    VoiceHelpers helpers(int decoderTimeoutMs = 3000) {
        VoiceHelpers h;
        h.decoder = q(decoder());
        h.ffmpeg = q(ffmpeg());
        h.decoderTimeoutMs = decoderTimeoutMs;
        h.ffmpegTimeoutMs = 5000;
        return h;
    }
    // One entry per start, holding that start's arguments. The log grows for as long as the
    // fixture lives, so a count covers all conversions made with it so far.
    std::vector<std::vector<std::string>> decoderRuns() const { return fakes::loggedRuns(decoderLog); }
    std::vector<std::vector<std::string>> ffmpegRuns() const { return fakes::loggedRuns(ffmpegLog); }
};

// Everything left in a folder, by name.
std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    // Hidden shows dot files and System shows links whose target is gone, so a stray temporary
    // file or dangling link can't slip past the tests. The names come sorted, which lets callers
    // compare whole lists.
    const QStringList entries = QDir(q(dir)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System |
                                                       QDir::Hidden, QDir::Name);
    for (const QString& n : entries) names.push_back(n.toStdString());
    return names;
}

TEST(VoiceKind, SilkOnlyWithTheMagicAtTheSecondByte) {
    // The rule under test: bytes 1 to 9 must equal "#!SILK_V3", and byte 0 may be anything.
    // Whatever doesn't match is taken as AMR, even an empty head; Unknown is not an answer here.
    // Text that starts with the magic itself has '!' at byte 1 and so is AMR. Rows with an
    // explicit length need it for a zero byte or to pin the exact size.
    struct Case {
        std::string head;
        VoiceKind kind;
    } cases[] = {
        {silkHead + "frames", VoiceKind::Silk},
        {std::string("\x00#!SILK_V3", 10), VoiceKind::Silk},
        {std::string("X#!SILK_V3"), VoiceKind::Silk},
        {std::string("\xFF#!SILK_V3\n", 11), VoiceKind::Silk},
        {"#!SILK_V3 at the start", VoiceKind::Amr},
        {std::string("\x02#!SILK_V", 9), VoiceKind::Amr},  // too short to tell
        {std::string("\x02#!silk_v3", 10), VoiceKind::Amr},
        {"#!AMR\n", VoiceKind::Amr},
        {std::string("\x3C\x01\x02", 3), VoiceKind::Amr},
        {"", VoiceKind::Amr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VoiceConverter::voiceKind(QByteArray::fromStdString(c.head)), c.kind) << c.head;
}

TEST(VoiceConversion, ExactCommandLinesAndNothingLeftButTheMp3) {
    FakeVoiceHelpers fake;
    VoiceConverter converter(fake.helpers());
    testkit::TempDir work;
    const std::string audio = work.file("Audio");
    ::mkdir(audio.c_str(), 0755);
    // Forty hexadecimal digits, the form of a stored file's id.
    const std::string id(40, 'a');
    const std::string silk = work.file("silk.aud");
    const std::string amr = work.file("amr.aud");
    testkit::writeFile(silk, silkHead + "frames");
    const std::string amrFrames = testkit::makeAmrNbFrames(3);
    testkit::writeFile(amr, amrFrames);
    // The target has no extension. The converter adds .pcm or .amr for the intermediate file and
    // .mp3 for the result.
    const std::string target = audio + "/" + id;

    VoiceFileResult s = converter.typeDefineAndCovert(q(silk), q(target));
    EXPECT_EQ(s.kind, VoiceKind::Silk);
    EXPECT_EQ(s.status, Status::Converted) << s.detail;
    EXPECT_EQ(s.mp3.toStdString(), target + ".mp3");
    // The size is asserted, not just expected, because the next line indexes the first run.
    ASSERT_EQ(fake.decoderRuns().size(), 1u);
    // The decoder gets the voice file itself, with no copy made first, and plain paths without the
    // "file:" prefix that ffmpeg is given.
    EXPECT_EQ(fake.decoderRuns()[0], (std::vector<std::string>{silk, target + ".pcm"}));
    ASSERT_EQ(fake.ffmpegRuns().size(), 1u);
    // Raw PCM has no header, so sample format and rate have to be stated, and before -i, where
    // ffmpeg applies them to the input. The "file:" prefix keeps ffmpeg from reading part of a
    // path as a protocol name.
    EXPECT_EQ(fake.ffmpegRuns()[0],
              joined(ffmpegQuiet(), {"-f", "s16le", "-ar", "24000", "-i", "file:" + target + ".pcm",
                                     "file:" + target + ".mp3"}));
    // The .pcm file is gone by now, so its content can be checked only through the copy the fake
    // ffmpeg took.
    EXPECT_EQ(testkit::readFile(fake.captured + "/" + id + ".pcm"), "PCMPCMPCM");
    EXPECT_EQ(listing(audio), (std::vector<std::string>{id + ".mp3"}));

    // The same target again, so this conversion also has to replace the MP3 left by the SILK
    // voice.
    VoiceFileResult a = converter.typeDefineAndCovert(q(amr), q(target));
    EXPECT_EQ(a.kind, VoiceKind::Amr);
    EXPECT_EQ(a.status, Status::Converted) << a.detail;
    EXPECT_EQ(fake.decoderRuns().size(), 1u) << "the decoder ran for an AMR voice";
    ASSERT_EQ(fake.ffmpegRuns().size(), 2u);
    // No -f or -ar this time: the "#!AMR" header tells ffmpeg the format.
    EXPECT_EQ(fake.ffmpegRuns()[1],
              joined(ffmpegQuiet(), {"-i", "file:" + target + ".amr", "file:" + target + ".mp3"}));
    // The stored voice holds bare frames. The converter writes the header line and then the
    // unchanged frames to the .amr file, and that file is what ffmpeg reads.
    EXPECT_EQ(testkit::readFile(fake.captured + "/" + id + ".amr"), "#!AMR\n" + amrFrames);
    EXPECT_EQ(listing(audio), (std::vector<std::string>{id + ".mp3"}));
    EXPECT_EQ(testkit::readFile(amr), amrFrames) << "the voice file was changed";
}

TEST(VoiceConversion, AFailedStepLeavesNoMp3AndNoIntermediateFile) {
    // Writing part of the output before failing makes sure there is something to clean up.
    const std::string partialPcm = "printf half > \"$2\"; ";
    // An exit code of 0 is not enough for success: a decoder that writes no file or an empty one
    // fails the voice before ffmpeg starts, and so does an ffmpeg that leaves no MP3. The hanging
    // bodies use exec, so that sleep takes over the shell's process and ending that process leaves
    // no child behind.
    struct Case {
        const char* what;
        bool silk;
        bool decoderMissing;
        std::string decoderBody;
        bool ffmpegMissing;
        std::string ffmpegBody;
        // Starts of ffmpeg expected. Zero where the decoder step already failed or ffmpeg is
        // missing; two where ffmpeg hangs, once under the short bound and once under the patient
        // one.
        std::size_t ffmpegRuns;
    } cases[] = {
        {"decoder missing", true, true, "", false, "", 0},
        {"decoder fails", true, false, partialPcm + "exit 1", false, "", 0},
        {"decoder crashes", true, false, partialPcm + "kill -SEGV $$", false, "", 0},
        {"decoder hangs past the time-out", true, false, partialPcm + "exec sleep 30", false, "", 0},
        {"decoder writes nothing", true, false, "exit 0", false, "", 0},
        {"decoder writes an empty file", true, false, ": > \"$2\"", false, "", 0},
        {"ffmpeg missing after SILK", true, false, "printf pcm > \"$2\"", true, "", 0},
        {"ffmpeg fails after SILK", true, false, "printf pcm > \"$2\"", false,
         "printf half > \"${last#file:}\"; exit 1", 1},
        {"ffmpeg exits 0 without output", true, false, "printf pcm > \"$2\"", false, "exit 0", 1},
        {"ffmpeg missing for AMR", false, false, "", true, "", 0},
        {"ffmpeg fails for AMR", false, false, "", false, "printf half > \"${last#file:}\"; exit 1", 1},
        {"ffmpeg hangs for AMR", false, false, "", false, "exec sleep 30", 2},  // tried patiently once more
    };
    for (const Case& c : cases) {
        // New helpers for each row, so the logs start empty and the run counts belong to this row
        // alone.
        FakeVoiceHelpers fake;
        VoiceHelpers helpers;
        // An empty path is how a helper that was not found is represented. The script is then not
        // written at all.
        helpers.decoder = c.decoderMissing ? QString() : q(fake.decoder(c.decoderBody));
        helpers.ffmpeg = c.ffmpegMissing ? QString() : q(fake.ffmpeg(c.ffmpegBody));
        // Short bounds keep the hanging rows quick: about 300 ms for the first try and 600 ms for
        // the patient one, against a sleep of 30 s.
        helpers.decoderTimeoutMs = 300;
        helpers.decoderPatientTimeoutMs = 600;
        helpers.ffmpegTimeoutMs = 300;
        helpers.ffmpegPatientTimeoutMs = 600;
        VoiceConverter converter(helpers);

        testkit::TempDir work;
        const std::string audio = work.file("Audio");
        ::mkdir(audio.c_str(), 0755);
        const std::string target = audio + "/" + std::string(40, 'b');
        // A failed conversion must also remove an MP3 already at the target; otherwise the old
        // sound would pass for the result of this scan. The empty listing below checks it.
        testkit::writeFile(target + ".mp3", "an MP3 of an earlier scan");
        const std::string voice = work.file("voice");
        testkit::writeFile(voice, c.silk ? silkHead + "frames" : testkit::makeAmrNbFrames(2));

        VoiceFileResult r = converter.typeDefineAndCovert(q(voice), q(target));
        EXPECT_EQ(r.status, Status::Failed) << c.what;
        EXPECT_EQ(r.kind, c.silk ? VoiceKind::Silk : VoiceKind::Amr) << c.what;
        EXPECT_FALSE(r.detail.empty()) << c.what;
        // Only a helper that outlasts its patient bound gives the voice up; every other failure
        // is the voice's or the helper's own.
        EXPECT_EQ(r.givenUp, std::string(c.what).find("hangs") != std::string::npos) << c.what;
        EXPECT_EQ(listing(audio), std::vector<std::string>()) << c.what;
        EXPECT_EQ(fake.ffmpegRuns().size(), c.ffmpegRuns) << c.what;
    }
}

TEST(VoiceConversion, AMissingOrUnreadableVoiceRunsNothing) {
    FakeVoiceHelpers fake;
    VoiceConverter converter(fake.helpers());
    testkit::TempDir work;
    const std::string target = work.file(std::string(40, 'c'));
    // Unlike a failed conversion, a skipped one leaves an MP3 at the target as it was.
    testkit::writeFile(target + ".mp3", "kept");
    ::mkdir(work.file("folder").c_str(), 0755);
    testkit::writeFile(work.file("locked"), silkHead);
    ::chmod(work.file("locked").c_str(), 0);
    // A path with nothing there and a path that is a folder: neither gives any bytes to judge, so
    // the kind stays Unknown and the status is Skipped, not Failed.
    std::vector<std::string> paths = {work.file("missing"), work.file("folder")};
    if (::geteuid() != 0) paths.push_back(work.file("locked"));  // root reads anything
    for (const std::string& path : paths) {
        VoiceFileResult r = converter.typeDefineAndCovert(q(path), q(target));
        EXPECT_EQ(r.status, Status::Skipped) << path;
        EXPECT_EQ(r.kind, VoiceKind::Unknown) << path;
    }
    EXPECT_TRUE(fake.decoderRuns().empty());
    EXPECT_TRUE(fake.ffmpegRuns().empty());
    EXPECT_EQ(testkit::readFile(target + ".mp3"), "kept");
}

TEST(VoiceConversion, LinksPlantedAtTheIntermediateNamesAreReplacedNotFollowed) {
    FakeVoiceHelpers fake;
    VoiceConverter converter(fake.helpers());
    testkit::TempDir work;
    const std::string audio = work.file("Audio");
    ::mkdir(audio.c_str(), 0755);
    const std::string outside = work.file("outside.txt");
    // The fake helpers write with a shell redirection, which follows links. If a link were still
    // in place when one ran, this text would be overwritten, for example with "PCMPCMPCM".
    testkit::writeFile(outside, "precious");
    const std::string target = audio + "/" + std::string(40, 'd');
    for (const char* ext : {".amr", ".pcm", ".mp3"})
        ASSERT_EQ(::symlink(outside.c_str(), (target + ext).c_str()), 0);
    testkit::writeFile(work.file("amr"), testkit::makeAmrNbFrames(2));
    testkit::writeFile(work.file("silk"), silkHead + "x");
    // The AMR voice goes through the .amr name and the SILK voice through the .pcm name, so both
    // intermediate names are covered; both write the .mp3.
    for (const char* voice : {"amr", "silk"}) {
        VoiceFileResult r = converter.typeDefineAndCovert(q(work.file(voice)), q(target));
        EXPECT_EQ(r.status, Status::Converted) << voice << ": " << r.detail;
    }
    EXPECT_EQ(testkit::readFile(outside), "precious");
    // The MP3 is now a file of its own, and the links at the other two names are gone as well.
    EXPECT_EQ(listing(audio), (std::vector<std::string>{std::string(40, 'd') + ".mp3"}));
}

// A backup whose voice set holds SILK and AMR files, a file starting with the SILK magic
// (taken as AMR), an empty file, a folder row and a listed file that is missing.
struct VoiceBackup {
    static constexpr const char* folderPath =
        "Documents/0123456789abcdef0123456789abcdef/Audio/fedcba9876543210fedcba9876543210";
    testkit::TempDir dir;
    std::string folder = dir.file("backup");
    BackupFileSets sets;

    // The order matters: the rows are collected first, write() puts the backup on disk, and only
    // then can readBackup() list the voice files the tests convert.
    explicit VoiceBackup(testkit::BackupLayout layout) {
        testkit::BackupFixture backup(folder);
        backup.layout = layout;
        const std::string a = std::string(folderPath) + "/";
        backup.addDirectory(WECHAT, folderPath);
        backup.addFile(WECHAT, a + "1.aud", silkHead + "one");
        backup.addFile(WECHAT, a + "2.aud", testkit::makeAmrNbFrames(4));
        backup.addFile(WECHAT, a + "3.aud", "#!SILK_V3 without the first byte");
        backup.addFile(WECHAT, a + "4.aud", "");
        backup.addMissingFile(WECHAT, a + "5.aud");
        backup.write();
        sets = BackupFileIndex::readBackup(folder).sets;
    }
    // The stored name follows from domain and path alone, so tests can work out an id without a
    // VoiceBackup object.
    static std::string id(const std::string& relativePath) {
        return testkit::BackupFixture::storedName(WECHAT, relativePath);
    }
};

TEST(VoiceConversion, EveryVoiceFileOfTheBackupInPathOrder) {
    for (auto layout : {testkit::BackupLayout::Flat, testkit::BackupLayout::TwoHex, testkit::BackupLayout::Mixed}) {
        VoiceBackup backup(layout);
        // A digest of the whole backup, compared after the run to prove that converting only reads
        // from it.
        const auto before = testkit::treeDigest(backup.folder);
        // Five files and the folder's own row. The missing file counts too, since the set comes
        // from the backup's list and not from what is on disk.
        ASSERT_EQ(backup.sets.wchatAudioFiles.size(), 6u);
        FakeVoiceHelpers fake;
        VoiceConverter converter(fake.helpers());
        // The pause at the end of a run is 500 ms by default; without it the tests don't wait for
        // nothing.
        converter.finalPauseMs = 0;
        testkit::TempDir work;
        const std::string audio = work.file("Audio");  // created by the run
        std::atomic<bool> stop{false};
        std::vector<VoiceFileResult> results = converter.convertVoices(backup.sets, q(audio), stop, VoiceProgress());

        const std::string a = VoiceBackup::folderPath;
        // The folder's path is a prefix of the others and so sorts first. A row that can't be read
        // still gets a result, which keeps results and rows in step by index.
        struct Expected {
            std::string path;
            VoiceKind kind;
            Status status;
        } expected[] = {
            {a, VoiceKind::Unknown, Status::Skipped},
            {a + "/1.aud", VoiceKind::Silk, Status::Converted},
            {a + "/2.aud", VoiceKind::Amr, Status::Converted},
            {a + "/3.aud", VoiceKind::Amr, Status::Converted},
            {a + "/4.aud", VoiceKind::Amr, Status::Converted},  // the fake ffmpeg takes anything
            {a + "/5.aud", VoiceKind::Unknown, Status::Skipped},
        };
        ASSERT_EQ(results.size(), 6u);
        std::vector<std::string> mp3s;
        for (std::size_t i = 0; i < 6; ++i) {
            const std::string id = VoiceBackup::id(expected[i].path);
            EXPECT_EQ(results[i].relativePath.toStdString(), expected[i].path);
            EXPECT_EQ(results[i].fileId.toStdString(), id);
            EXPECT_EQ(results[i].kind, expected[i].kind) << expected[i].path;
            EXPECT_EQ(results[i].status, expected[i].status) << expected[i].path;
            if (expected[i].status == Status::Converted) {
                EXPECT_EQ(results[i].mp3.toStdString(), audio + "/" + id + ".mp3");
                mp3s.push_back(id + ".mp3");
            }
        }
        // Ids don't follow the order of the paths, while listing() sorts by name, so the expected
        // names are sorted too.
        std::sort(mp3s.begin(), mp3s.end());
        EXPECT_EQ(listing(audio), mp3s);
        // Only 1.aud has the magic at its second byte. 3.aud starts with the magic itself and goes
        // straight to ffmpeg as AMR.
        ASSERT_EQ(fake.decoderRuns().size(), 1u);
        // The decoder must be given the path at which this layout stores the file, so the test
        // looks it up instead of building it.
        EXPECT_EQ(q(fake.decoderRuns()[0][0]), StoredFile::locate(q(backup.folder), q(VoiceBackup::id(a + "/1.aud"))));
        // One run for the SILK voice and three for 2.aud, 3.aud and 4.aud; the folder and the
        // missing file cause none.
        EXPECT_EQ(fake.ffmpegRuns().size(), 4u);
        EXPECT_EQ(testkit::treeDigest(backup.folder), before) << "the backup was changed";
    }
}

TEST(VoiceConversion, FileIdsThatAreNotFortyHexDigitsNameNoPath) {
    testkit::TempDir work;
    // work/root/a/b/Audio is the output folder; work/root/a/b/backup the backup folder. Every
    // hostile id names a real voice file through the backup folder and a victim through Audio.
    const std::string root = work.file("root");
    const std::string audio = root + "/a/b/Audio";
    const std::string backupDir = root + "/a/b/backup";
    ASSERT_TRUE(QDir().mkpath(q(audio)));
    ASSERT_TRUE(QDir().mkpath(q(backupDir + "/ab")));
    const std::string id(40, 'e');
    // Forty characters and valid as hexadecimal, but in upper case: ids must use lower case.
    const std::string upper = "ABCDEF" + std::string(34, '0');
    // Ids with path parts, ids one character short or long, one with a letter beyond f, and dots
    // alone. As an example, "../../victim" seen from root/a/b/Audio leads to root/a/victim, and
    // with .mp3 added to a file written below.
    const std::vector<std::string> hostile = {
        "../../victim", "../victim", "ab/" + id, "/" + id, "./" + id, id + "/..", id.substr(0, 39), id + "0",
        upper, std::string(39, 'e') + "g", "", "..", std::string(40, '.'),
    };
    BackupFileSets sets;
    sets.backupDir = q(backupDir);
    int n = 0;
    for (const std::string& h : hostile) {
        // The path is the key of the set, so a running number keeps the entries apart and none is
        // dropped as a duplicate.
        sets.wchatAudioFiles.emplace(q("Documents/x/Audio/" + std::to_string(n++)), q(h));
        // Real SILK files are put behind ids that stay inside the backup folder, so that those are
        // skipped for the form of the id and not because nothing is there. Ids starting with ".."
        // are left out, as writing them would land outside the folder.
        if (!h.empty() && h != ".." && h.find("..") != 0) testkit::writeFile(backupDir + "/" + h, silkHead);
    }
    testkit::writeFile(backupDir + "/" + upper, silkHead);
    testkit::writeFile(backupDir + "/ab/" + id, silkHead);
    testkit::writeFile(root + "/a/victim.mp3", "victim");
    testkit::writeFile(root + "/victim.mp3", "victim");
    testkit::writeFile(root + "/a/b/victim.pcm", "victim");

    FakeVoiceHelpers fake;
    VoiceConverter converter(fake.helpers());
    converter.finalPauseMs = 0;
    std::atomic<bool> stop{false};
    // Taken once all folders and victims exist, so a file added, changed or removed anywhere under
    // root shows up in the comparison.
    const auto before = testkit::treeDigest(root);
    std::vector<VoiceFileResult> results = converter.convertVoices(sets, q(audio), stop, VoiceProgress());
    // A refused id still yields a result, so callers see one entry per listed voice.
    ASSERT_EQ(results.size(), hostile.size());
    for (const VoiceFileResult& r : results) EXPECT_EQ(r.status, Status::Skipped) << r.fileId.toStdString();
    EXPECT_TRUE(fake.decoderRuns().empty());
    EXPECT_TRUE(fake.ffmpegRuns().empty());
    EXPECT_EQ(testkit::treeDigest(root), before);
}

// Voice files `voices` (name and bytes) as a backup's stored files, in this order.
BackupFileSets voiceSets(const std::string& backupDir, const std::vector<std::string>& voices) {
    BackupFileSets sets;
    sets.backupDir = q(backupDir);
    for (std::size_t i = 0; i < voices.size(); ++i) {
        // Forty digits and the closing zero byte.
        char id[41];
        std::snprintf(id, sizeof id, "%040zx", i + 1);
        // Numbering from 100 keeps text order equal to number order; with plain numbers "10" would
        // sort before "2". Results therefore come back in the order of `voices`, as long as there
        // are no more than 900.
        sets.wchatAudioFiles.emplace(q("Documents/x/Audio/" + std::to_string(100 + i)), QString::fromLatin1(id));
        testkit::writeFile(backupDir + "/" + id, voices[i]);
    }
    return sets;
}

// One line per start of the fake decoder: the voice it was given.
std::vector<std::string> lines(const std::string& path) {
    std::vector<std::string> out;
    // A log that was not created counts as empty, so a helper that did not start shows as zero
    // lines instead of an error on reading.
    std::istringstream in(testkit::pathPresent(path) ? testkit::readFile(path) : std::string());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(VoiceConversionBusyMachine, ADecoderSlowerToStartThanItsFirstBoundStillConvertsEveryVoice) {
    // A decoder that takes a second to start, as Node.js does while other programs keep the
    // cores busy, against a first bound of 300 ms.
    FakeVoiceHelpers fake;
    const std::string starts = fake.dir.file("starts.log");
    VoiceHelpers helpers = fake.helpers(300);
    // The start is noted before the sleep, so a run ended at the first bound is counted as well.
    // This script takes the place of the logging decoder, so decoderRuns() has nothing to show
    // here.
    helpers.decoder = q(fakes::writeScript(fake.dir.path(), "Decoder",
                                           "echo \"$1\" >> '" + starts + "'\nsleep 1\nprintf PCM > \"$2\""));
    // Far more than the one second the script needs, so that a slow test machine doesn't turn the
    // patient try into a failure.
    helpers.decoderPatientTimeoutMs = 60000;
    VoiceConverter converter(helpers);
    converter.finalPauseMs = 0;

    testkit::TempDir work;
    const BackupFileSets sets = voiceSets(work.path(), {silkHead + "one", silkHead + "two", silkHead + "three"});
    const std::string audio = work.file("Audio");
    std::atomic<bool> stop{false};
    const std::vector<VoiceFileResult> results = converter.convertVoices(sets, q(audio), stop, VoiceProgress());
    ASSERT_EQ(results.size(), 3u);
    std::vector<std::string> mp3s;
    for (const VoiceFileResult& r : results) {
        EXPECT_EQ(r.status, Status::Converted) << r.fileId.toStdString() << ": " << r.detail;
        mp3s.push_back(r.fileId.toStdString() + ".mp3");
    }
    // No sorting needed: the ids from voiceSets() count upwards, so path order and name order
    // agree.
    EXPECT_EQ(listing(audio), mp3s);
    EXPECT_TRUE(VoiceConverter::failuresOf(results).empty());
    // Once the machine showed itself slow, the later voices are decoded patiently at once: each
    // one start only, no three seconds lost per voice.
    const std::vector<std::string> started = lines(starts);
    ASSERT_FALSE(started.empty());
    // The first voice is left out of the counts, as it may be started twice: once ended after 300
    // ms, then again with the patient bound.
    const std::string second = StoredFile::locate(sets.backupDir, results[1].fileId).toStdString();
    const std::string third = StoredFile::locate(sets.backupDir, results[2].fileId).toStdString();
    EXPECT_EQ(std::count(started.begin(), started.end(), second), 1);
    EXPECT_EQ(std::count(started.begin(), started.end(), third), 1);
}

TEST(VoiceConversionBusyMachine, AHungDecoderIsEndedOnBothTriesAndTheVoiceReported) {
    FakeVoiceHelpers fake;
    const std::string pids = fake.dir.file("pids");
    VoiceHelpers helpers = fake.helpers(300);
    // exec keeps the process number, so the number written by echo $$ is also that of the sleep,
    // and the check below looks at the process that really hung.
    helpers.decoder = q(fakes::writeScript(fake.dir.path(), "Decoder", "echo $$ >> '" + pids + "'\nexec sleep 60"));
    helpers.decoderPatientTimeoutMs = 600;
    VoiceConverter converter(helpers);
    converter.finalPauseMs = 0;

    testkit::TempDir work;
    // The AMR voice needs no decoder. It shows that giving up one voice neither ends the run nor
    // affects the next.
    const BackupFileSets sets = voiceSets(work.path(), {silkHead + "frames", testkit::makeAmrNbFrames(2)});
    const std::string audio = work.file("Audio");
    std::atomic<bool> stop{false};
    const std::vector<VoiceFileResult> results = converter.convertVoices(sets, q(audio), stop, VoiceProgress());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].status, Status::Failed);
    EXPECT_TRUE(results[0].givenUp) << results[0].detail;
    // The detail has to name the time-out, so that a hang can be told from a decoder that ended
    // with an error.
    EXPECT_NE(results[0].detail.find("timed out"), std::string::npos) << results[0].detail;
    EXPECT_EQ(results[1].status, Status::Converted) << "the voice after it is converted: " << results[1].detail;
    EXPECT_EQ(listing(audio), std::vector<std::string>{results[1].fileId.toStdString() + ".mp3"});

    // Tried twice, and each run ended.
    const std::vector<std::string> started = lines(pids);
    EXPECT_EQ(started.size(), 2u);
    for (const std::string& pid : started) EXPECT_TRUE(fakes::processGone(std::stol(pid))) << pid;

    // The voice given up is one failure the person is told, naming how many.
    const std::vector<ScanFailure> failures = VoiceConverter::failuresOf(results);
    // Voices given up are gathered in a single failure with a count, and the reason carries the
    // file id so the voice can be found.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].kind, ScanFailureKind::VoicesGivenUp);
    EXPECT_EQ(failures[0].count, 1u);
    EXPECT_EQ(std::string(failures[0].kindKey()), "voices_given_up");
    EXPECT_TRUE(failures[0].reason.contains(results[0].fileId)) << failures[0].reason.toStdString();
    // The line shown to the person says that one WeChat voice could not be converted because the
    // program did not respond, and that it can't be played. It holds the count but no file id.
    EXPECT_EQ(ScanFailure::plainLines(failures, {}),
              QStringList{QStringLiteral("有1条微信语音无法转换（转换程序没有响应），这些语音消息无法播放。")});
}

// The arguments of one progress report, in the order the callback receives them: percentage, time
// left, time passed.
struct Report {
    int percent;
    std::string left;
    std::string elapsed;
    bool operator==(const Report& o) const {
        return std::tie(percent, left, elapsed) == std::tie(o.percent, o.left, o.elapsed);
    }
};
// Lets GoogleTest print a Report in a failure message. It has to be in the same namespace as
// Report to be found.
std::ostream& operator<<(std::ostream& out, const Report& r) {
    return out << "{" << r.percent << ", \"" << r.left << "\", \"" << r.elapsed << "\"}";
}

// Runs a conversion of `count` AMR voices whose clock advances 500 ms per file; returns the
// reports and the status texts.
std::pair<std::vector<Report>, std::vector<QString>> progressOf(unsigned count, unsigned stopAfter = 0) {
    testkit::TempDir work;
    BackupFileSets sets;
    sets.backupDir = q(work.path());
    for (unsigned i = 0; i < count; ++i) {
        char id[41];
        std::snprintf(id, sizeof id, "%040x", i + 1);
        sets.wchatAudioFiles.emplace(q("Documents/x/Audio/" + std::to_string(100 + i)), QString::fromLatin1(id));
        testkit::writeFile(work.file(id), testkit::makeAmrNbFrames(1));
    }
    FakeVoiceHelpers fake;
    VoiceConverter converter(fake.helpers());
    converter.finalPauseMs = 0;
    std::atomic<bool> stop{false};
    std::size_t calls = 0;
    std::vector<Report> reports;
    std::vector<QString> states;
    // Time is taken from the number of ffmpeg runs and not from a real clock: five voices done
    // means 2500 ms. The reported times are thus the same on any machine.
    converter.elapsedMs = [&]() { return static_cast<std::uint64_t>(fake.ffmpegRuns().size()) * 500u; };
    VoiceProgress progress;
    progress.state = [&](const QString& text) { states.push_back(text); };
    progress.indicator = [&](int percent, const std::string& left, const std::string& elapsed) {
        reports.push_back(Report{percent, left, elapsed});
        // Zero means no stop. Otherwise the flag is raised from inside the report with that
        // number, which is how a stop during a run is imitated.
        if (stopAfter && ++calls == stopAfter) stop = true;
    };
    converter.convertVoices(sets, q(work.file("Audio")), stop, progress);
    return {reports, states};
}

TEST(VoiceConversionProgress, EveryFifthFileThenOneHundredPercentWithEmptyTimes) {
    const QString state = QStringLiteral("正在转换语音文件，请稍后...");
    // No voice files: the status text, then 100 % at once.
    auto none = progressOf(0);
    EXPECT_EQ(none.second, std::vector<QString>{state});
    EXPECT_EQ(none.first, (std::vector<Report>{{100, "", ""}}));
    // Four: no intermediate report.
    EXPECT_EQ(progressOf(4).first, (std::vector<Report>{{100, "", ""}}));
    // Twelve, 500 ms each: after 5 files 2.5 s passed, 7 × 2500 / 5 = 3.5 s remain; 41.67 % + 0.5
    // truncated gives 42. After 10: 5 s passed, 2 × 5000 / 10 = 1 s remains, 83.33 % gives 83.
    auto twelve = progressOf(12);
    EXPECT_EQ(twelve.second, std::vector<QString>{state});
    // Times are cut to whole seconds: 3500 ms left shows as 3 and 2500 ms passed as 2. The first
    // text is the time left, the second the time passed.
    EXPECT_EQ(twelve.first, (std::vector<Report>{{42, "1970-01-01 00:00:03", "1970-01-01 00:00:02"},
                                                 {83, "1970-01-01 00:00:01", "1970-01-01 00:00:05"},
                                                 {100, "", ""}}));
    // A stop request ends the run without the last report.
    EXPECT_EQ(progressOf(12, 1).first, (std::vector<Report>{{42, "1970-01-01 00:00:03", "1970-01-01 00:00:02"}}));
}

TEST(VoiceConversionProgress, ClockTextAndPercentage) {
    // A span of time is written as a date counted from the start of 1970, with no shift for the
    // local time zone. 3661 s is 1 h 1 min 1 s; 90061 s is a day more and so moves to 2 January.
    struct Clock {
        std::uint64_t seconds;
        const char* text;
    } clocks[] = {{0, "1970-01-01 00:00:00"}, {3, "1970-01-01 00:00:03"}, {3661, "1970-01-01 01:01:01"},
                  {86399, "1970-01-01 23:59:59"}, {90061, "1970-01-02 01:01:01"}};
    for (const Clock& c : clocks) EXPECT_EQ(VoiceConverter::clockText(c.seconds), c.text);
    // Half a percent is added and the rest cut off. 1 of 200 is 0.5 + 0.5 = 1, while 1 of 201 is
    // about 0.498 + 0.5 and gives 0. No files at all counts as 100, which avoids a division by
    // zero.
    struct Percent {
        std::size_t done, count;
        int percent;
    } percents[] = {{5, 12, 42}, {10, 12, 83}, {1, 200, 1}, {1, 201, 0}, {5, 5, 100}, {0, 0, 100}};
    for (const Percent& p : percents)
        EXPECT_EQ(VoiceConverter::percent(p.done, p.count), p.percent) << p.done << "/" << p.count;
    EXPECT_EQ(VoiceConverter(VoiceHelpers()).finalPauseMs, 500);
}

// ---- real conversions: the staged decoder on Node.js and Debian's ffmpeg ----

const std::string runFolder = TESVOLO_RUN_FOLDER;

// Returns the length in seconds, or -1 if ffprobe fails, which no expected length comes near.
// `codec` is left untouched in that case.
double probeSeconds(const std::string& mp3, std::string& codec) {
    HelperCall call;
    call.program = HelperProcess::locate(QStringLiteral("ffprobe"), QString());
    // With keys and section names switched off, ffprobe prints bare values, the stream's before
    // the format's: for example "mp3" and then "3.02".
    call.arguments = QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                 QStringLiteral("format=duration:stream=codec_name"), QStringLiteral("-of"),
                                 QStringLiteral("default=noprint_wrappers=1:nokey=1"), q("file:" + mp3)};
    call.timeoutMs = 20000;
    HelperResult r = HelperProcess::run(call);
    if (!r.succeeded()) return -1;
    std::istringstream lines(r.output);
    std::string first, second;
    lines >> first >> second;
    codec = first;
    return std::atof(second.c_str());
}

const std::string realAudio = "Documents/0123456789abcdef0123456789abcdef/Audio/fedcba9876543210fedcba9876543210";

// A backup whose voice folder holds a real SILK voice of 3 s, an AMR voice of 5 s and a SILK
// file whose frames are not SILK, with the folder's own row.
void writeRealVoiceBackup(const std::string& folder) {
    std::string error;
    const std::string silk =
        testkit::encodeWchatSilk(testkit::makeSpeechPcm(3000), 24000, runFolder + "/node_modules/silk-wasm", error);
    ASSERT_FALSE(silk.empty()) << error;
    testkit::BackupFixture backup(folder);
    backup.addDirectory(WECHAT, realAudio);
    backup.addFile(WECHAT, realAudio + "/1.aud", silk);
    // An AMR frame covers 20 ms, so 250 frames make 5 s.
    backup.addFile(WECHAT, realAudio + "/2.aud", testkit::makeAmrNbFrames(250));
    // The head alone decides the kind, so this is a SILK voice that reaches the decoder and fails
    // there.
    backup.addFile(WECHAT, realAudio + "/3.aud", silkHead + "not really SILK frames");
    backup.write();
}

TEST(VoiceConversionReal, SilkAndAmrVoicesBecomeMp3sOfTheirLength) {
    const VoiceHelpers helpers = VoiceHelpers::locate(q(runFolder));
    // A decoder that is not staged fails the test, whereas a missing ffmpeg skips it: the first
    // belongs to the build, the second to the machine.
    ASSERT_EQ(helpers.decoder.toStdString(), runFolder + "/Decoder") << "the decoder is not staged";
    if (helpers.ffmpeg.isEmpty()) GTEST_SKIP() << "ffmpeg is not installed";
    testkit::TempDir dir;
    const std::string folder = dir.file("backup");
    writeRealVoiceBackup(folder);
    if (::testing::Test::HasFatalFailure()) return;
    BackupFileSets sets = BackupFileIndex::readBackup(folder).sets;
    // Without the folder row the results line up with the three files, which the expectations
    // below rely on.
    sets.wchatAudioFiles.erase(q(realAudio));  // the folder row

    VoiceConverter converter(helpers);
    converter.finalPauseMs = 0;
    std::atomic<bool> stop{false};
    const std::string audio = dir.file("Audio");
    std::vector<VoiceFileResult> results = converter.convertVoices(sets, q(audio), stop, VoiceProgress());
    ASSERT_EQ(results.size(), 3u);

    struct Expected {
        VoiceKind kind;
        Status status;
        double seconds;
    } expected[] = {{VoiceKind::Silk, Status::Converted, 3.0},
                    {VoiceKind::Amr, Status::Converted, 5.0},
                    {VoiceKind::Silk, Status::Failed, 0}};
    std::vector<std::string> mp3s;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(results[i].kind, expected[i].kind) << i;
        ASSERT_EQ(results[i].status, expected[i].status) << i << ": " << results[i].detail;
        if (expected[i].status != Status::Converted) continue;
        const std::string mp3 = results[i].mp3.toStdString();
        mp3s.push_back(results[i].fileId.toStdString() + ".mp3");
        std::string codec;
        const double seconds = probeSeconds(mp3, codec);
        EXPECT_EQ(codec, "mp3") << mp3;
        // The margin allows for the small amount of silence that MP3 encoding adds at the ends.
        EXPECT_NEAR(seconds, expected[i].seconds, 0.25) << mp3;
    }
    std::sort(mp3s.begin(), mp3s.end());
    EXPECT_EQ(listing(audio), mp3s) << "intermediate files are left";
}

TEST(VoiceConversionReal, TheScanToolListsTheVoicesItConverted) {
    if (HelperProcess::locate(QStringLiteral("ffmpeg"), QString()).isEmpty()) GTEST_SKIP() << "ffmpeg is not installed";
    testkit::TempDir dir;
    const std::string folder = dir.file("backup");
    writeRealVoiceBackup(folder);
    if (::testing::Test::HasFatalFailure()) return;
    const std::string audio = dir.file("mp3");
    ::mkdir(audio.c_str(), 0755);

    QProcess tool;
    // With no input to read, the tool can't sit waiting on the terminal the tests were started
    // from.
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.start(QStringLiteral(TESVOLO_SCAN_TOOL),
               QStringList{q(folder), QStringLiteral("--threads"), QStringLiteral("1"), QStringLiteral("--audio"), q(audio)});
    ASSERT_TRUE(tool.waitForFinished(120000));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    // One of the three voices can't be converted, yet the tool has to end with 0: a bad voice is
    // not a failed scan.
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    QJsonParseError error;
    const QJsonObject printed = QJsonDocument::fromJson(tool.readAllStandardOutput(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();

    const std::string silk = VoiceBackup::id(realAudio + "/1.aud");
    const std::string amr = VoiceBackup::id(realAudio + "/2.aud");
    const std::string bad = VoiceBackup::id(realAudio + "/3.aud");
    // In path order, without the folder row. The voice that failed is still listed with the kind
    // read from its head, and its "mp3" is null.
    const QJsonArray expected = {
        QJsonObject{{"file_id", q(silk)}, {"kind", "silk"}, {"mp3", q(audio + "/" + silk + ".mp3")}},
        QJsonObject{{"file_id", q(amr)}, {"kind", "amr"}, {"mp3", q(audio + "/" + amr + ".mp3")}},
        QJsonObject{{"file_id", q(bad)}, {"kind", "silk"}, {"mp3", QJsonValue()}},
    };
    EXPECT_EQ(printed["audio"].toArray(), expected) << QJsonDocument(printed["audio"].toArray()).toJson().toStdString();
    // Which of the two ids sorts first isn't known here, so min and max put them in name order.
    // The list being complete also shows that the failed voice left nothing behind.
    EXPECT_EQ(listing(audio), (std::vector<std::string>{std::min(silk, amr) + ".mp3", std::max(silk, amr) + ".mp3"}));
}

} // namespace
