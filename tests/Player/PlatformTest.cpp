// The program's platform substitutes: the password file, the single-
// instance lock (in process and with the real program), the companion
// channel against a stub companion, disc events as drive letters, and the
// power events.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <fstream>

#include "CompanionChannel.h"
#include "DeviceEvents.h"
#include "Library.h"
#include "PasswordFile.h"
#include "PowerEvents.h"
#include "ProgramEnvironment.h"
#include "SingleInstance.h"
#include "TestSupport.h"

namespace {

// Created says what the call did, not what it found. The first read finds nothing, writes a
// full-size file and returns defaults, so the next call on the same path returns Read.
TEST(PasswordFile, MissingOrShortFileIsCreatedFresh) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("orvex.dat").toStdString();
    auto read = app::ReadPasswordFile(path);
    EXPECT_EQ(read.status, app::PasswordFileStatus::Created);
    EXPECT_EQ(read.record.password, "");
    EXPECT_EQ(read.record.level, app::kFreshParentalLevel);
    EXPECT_EQ(Bytes(path).size(), app::kPasswordFileSize);
    EXPECT_EQ(app::ReadPasswordFile(path).status, app::PasswordFileStatus::Read);

    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file. The read below therefore sees exactly five bytes, which is treated like a missing file
    // and not like a foreign one.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "short";
    read = app::ReadPasswordFile(path);
    EXPECT_EQ(read.status, app::PasswordFileStatus::Created);
    EXPECT_EQ(Bytes(path).size(), app::kPasswordFileSize);
}

// The parent folder does not exist, so the file can be neither read nor created. This keeps the
// failed creation apart from Created, where a file is left on disk.
TEST(PasswordFile, UnwritableFolderIsReported) {
    auto read = app::ReadPasswordFile("/nonexistent-folder-of-orvex/orvex.dat");
    EXPECT_EQ(read.status, app::PasswordFileStatus::Unwritable);
}

TEST(PasswordFile, RecordsReadBackAsWritten) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("p.dat").toStdString();
    // The cases cover an empty password, one of the full eight characters, a short one and a
    // negative level. All go to the same path, so "Pw" written after "abcdefgh" also shows that no
    // tail of the longer password survives.
    const app::PasswordRecord cases[] = {{"", 8}, {"abcdefgh", 6}, {"Pw", 1}, {"x", -3}};
    for (const auto& c : cases) {
        ASSERT_TRUE(app::WritePasswordFile(path, c));
        const auto bytes = Bytes(path);
        // The size is asserted, not just expected, because the checks below index up to byte 2005.
        ASSERT_EQ(bytes.size(), app::kPasswordFileSize);
        // Every stored password byte has bit 7 set; the ninth is the terminator.
        for (std::size_t i = 1997; i < 2006; ++i) EXPECT_NE(bytes[i] & 0x80, 0);
        // The terminator is a zero byte with bit 7 set, 0x00 | 0x80 = 0x80. The cast matters where
        // char is signed: the byte would then compare as -128 and never equal 128.
        EXPECT_EQ(static_cast<unsigned char>(bytes[2005]), 0x80);
        const auto read = app::ReadPasswordFile(path);
        EXPECT_EQ(read.status, app::PasswordFileStatus::Read);
        EXPECT_EQ(read.record.password, c.password);
        EXPECT_EQ(read.record.level, c.level);
    }
}

TEST(PasswordFile, SignatureIsCheckedAndFillerIsNot) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("p.dat").toStdString();
    ASSERT_TRUE(app::WritePasswordFile(path, {"pw", 6}));
    // Inverts the lowest bit of one byte and writes the whole file back at its old length, so only
    // a check of the contents can notice. The flips add up: the filler byte is still changed when
    // the signature byte is.
    auto flip = [&](std::size_t offset) {
        auto bytes = Bytes(path);
        bytes[offset] = static_cast<char>(bytes[offset] ^ 0x01);
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    flip(100);  // filler
    EXPECT_EQ(app::ReadPasswordFile(path).status, app::PasswordFileStatus::Read);
    flip(17);  // last signature byte
    EXPECT_EQ(app::ReadPasswordFile(path).status, app::PasswordFileStatus::Foreign);
    EXPECT_EQ(Bytes(path).size(), app::kPasswordFileSize) << "a foreign file is left alone";
}

// Both locks live in the same process, so the refusal has to work between two objects and not only
// between two processes. Leaving the inner block ends both, and the last lock shows that neither
// the holder nor the refused one leaves the path blocked.
TEST(SingleInstance, SecondLockIsRefusedUntilTheFirstEnds) {
    QTemporaryDir dir;
    const QString path = dir.filePath("orvex.lock");
    {
        app::SingleInstance first(path);
        ASSERT_TRUE(first.IsFirst());
        app::SingleInstance second(path);
        EXPECT_FALSE(second.IsFirst());
    }
    app::SingleInstance again(path);
    EXPECT_TRUE(again.IsFirst());
}

TEST(SingleInstance, SecondStartOfTheProgramEndsAtOnce) {
    QTemporaryDir runtime;
    // The test itself plays the running program. Its lock has to be the file the started program
    // will look for, hence the same file name inside the folder passed as XDG_RUNTIME_DIR.
    app::SingleInstance running(runtime.filePath(app::kLockFileName));
    ASSERT_TRUE(running.IsFirst());
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The settings and data folders point into the temporary folder as well. That keeps the user's
    // own settings out of the test and means the settings file checked at the end cannot have been
    // there before.
    env.insert("XDG_CONFIG_HOME", runtime.filePath("config"));
    env.insert("XDG_DATA_HOME", runtime.filePath("data"));
    program.setProcessEnvironment(env);
    program.start(QString::fromStdString(platform::program_folder()) + "/Orvex", {});
    // A program that did not notice the lock would stay in its event loop and run into this
    // timeout. The exit status and code below mean something only once the process has ended.
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(program.readAllStandardError().contains("already running"));
    EXPECT_FALSE(QFile::exists(runtime.filePath("config/Velk/Orvex Soft.ini"))) << "no form was made";
}

TEST(Program, StartsShowsItsPanelAndKeepsItsSettingsWhenTerminated) {
    QTemporaryDir home;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* folder : {"run", "config", "data"}) QDir().mkpath(home.filePath(folder));
    // The runtime folder must be accessible to its owner alone, as the XDG rules for
    // XDG_RUNTIME_DIR demand; a folder made by mkpath gets whatever the umask leaves.
    QFile::setPermissions(home.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The environment has to be complete before setProcessEnvironment, which takes it as it stands
    // at that moment.
    app::test::LeaveQtExitToQt(env);
    program.setProcessEnvironment(env);
    program.start(QString::fromStdString(platform::program_folder()) + "/Orvex", {});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The shown panel has read (and so made) its password file.
    const QString password = home.filePath("data/orvex/orvex.dat");
    // A missing file has size 0, so polling the size covers both "not there yet" and "not fully
    // written". A new QFileInfo is made on each poll because one object may keep the size it read
    // first.
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(password).size() == 2048; }, 20000)) << program.readAllStandardError().toStdString();
    EXPECT_EQ(program.state(), QProcess::Running);
    // While it runs a second start ends at once.
    QProcess second;
    // The same environment means the same runtime folder and so the same lock; with another folder
    // this start would come up as a first instance.
    second.setProcessEnvironment(env);
    second.start(QString::fromStdString(platform::program_folder()) + "/Orvex", {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);

    program.terminate();  // SIGTERM
    ASSERT_TRUE(program.waitForFinished(20000));
    // SIGTERM ends a process by default, which QProcess would report as CrashExit. NormalExit with
    // code 0 therefore shows that the program handles the signal and leaves in an orderly way,
    // which gives it the chance to write its settings.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    QFile settings(home.filePath("config/Velk/Orvex Soft.ini"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly)) << "the settings were kept";
    const QByteArray text = settings.readAll();
    EXPECT_TRUE(text.contains("[Player]"));
    // The default place (240, 420), kept on the offscreen desktop.
    EXPECT_TRUE(text.contains("ControlPosition=")) << text.toStdString();
    EXPECT_TRUE(text.contains("Title=ffffffff 0 0 Default Default")) << text.toStdString();
}

// A stub companion: a local server that records the command messages.
struct StubCompanion {
    // Declared before the server so that it is destroyed after it: the folder holding the socket
    // goes only once the server has closed.
    QTemporaryDir dir;
    QLocalServer server;
    // Null until the channel connects. The socket belongs to the server, which deletes it, so
    // nothing here does.
    QLocalSocket* client = nullptr;
    QByteArray received;
    StubCompanion() {
        EXPECT_TRUE(server.listen(dir.filePath(app::kCompanionSocketName)));
        QObject::connect(&server, &QLocalServer::newConnection, [this] {
            client = server.nextPendingConnection();
            // A local socket is a byte stream without message borders, so one message may arrive
            // in several reads; the pieces are appended and the tests wait for a length.
            QObject::connect(client, &QLocalSocket::readyRead, [this] { received += client->readAll(); });
        });
    }
    QString Path() const { return server.fullServerName(); }
};

TEST(CompanionChannel, HelloCarriesTheWindowAndCommandsComeBack) {
    StubCompanion companion;
    app::CompanionChannel channel(companion.Path());
    ASSERT_TRUE(channel.Open(0x1234567));
    // One message is twelve bytes. Having them also proves that the connection was accepted, so
    // companion.client may be used from here on.
    ASSERT_TRUE(WaitFor([&] { return companion.received.size() >= 12; }));
    EXPECT_EQ(companion.received, app::CompanionChannel::Encode(app::kCompanionHello, 0x1234567));
    // Reads the number straight from the bytes, so the order on the wire is pinned down without
    // relying on Encode: 0x8190 travels as 90 81 00 00.
    EXPECT_EQ(qFromLittleEndian<std::uint32_t>(companion.received.constData()), 0x8190u);

    QSignalSpy commands(&channel, &app::CompanionChannel::CommandReceived);
    QByteArray back = app::CompanionChannel::Encode(21, 3);
    QByteArray foreign = back;
    // data() detaches the shared copy, so only foreign gets the other number and back keeps its
    // own.
    qToLittleEndian<std::uint32_t>(0x1234, foreign.data());
    // Split across writes, with a message of another number in between.
    companion.client->write(back.left(5));
    companion.client->flush();
    // The first write ended one byte into the second field. This one carries the remaining 7 bytes
    // plus two whole messages, 31 bytes in all, so the channel must keep a partial message and
    // also take several out of one read.
    companion.client->write(back.mid(5) + foreign + app::CompanionChannel::Encode(22, -1));
    companion.client->flush();
    ASSERT_TRUE(WaitFor([&] { return commands.size() >= 2; }));
    EXPECT_EQ(commands[0][0].toInt(), 21);
    EXPECT_EQ(commands[0][1].toInt(), 3);
    // Had the message with the other number been passed on, it would stand here as a second 21.
    EXPECT_EQ(commands[1][0].toInt(), 22);
    EXPECT_EQ(commands[1][1].toInt(), -1);
}

TEST(CompanionChannel, AbsentCompanionMeansNothingHappens) {
    QTemporaryDir dir;
    // No server listens on this path, so the connection fails and the channel stays closed; Send
    // must then tolerate being called.
    app::CompanionChannel channel(dir.filePath("nobody"));
    EXPECT_FALSE(channel.Open(1));
    EXPECT_FALSE(channel.IsOpen());
    channel.Send(5, 5);  // no effect, no crash
}

TEST(DeviceEvents, DriveLettersAsUnitMasks) {
    EXPECT_EQ(app::UnitMaskOf('A'), 1u);
    // The letter's place in the alphabet is its bit, in either case: 'd' is the fourth letter, so
    // 1 << 3 = 8. Anything but a letter gives the empty mask.
    EXPECT_EQ(app::UnitMaskOf('d'), 8u);
    EXPECT_EQ(app::UnitMaskOf('Z'), 1u << 25);
    EXPECT_EQ(app::UnitMaskOf('1'), 0u);
    EXPECT_EQ(app::UnitMaskOf(0), 0u);
    // 0x18 is 8 + 16, the bits of D and E; F would need 0x20. A zero letter has no bit, so even
    // the full mask does not hold it.
    EXPECT_TRUE(app::MaskHoldsLetter(0x18, 'E'));
    EXPECT_FALSE(app::MaskHoldsLetter(0x18, 'F'));
    EXPECT_FALSE(app::MaskHoldsLetter(0xffffffff, 0));
}

TEST(DeviceEvents, MediaEventsBecomeArrivalsAndRemovals) {
    app::DeviceEvents events;
    QSignalSpy changes(&events, &app::DeviceEvents::DeviceChange);
    // Five polls lead to two signals: new media in D and the removal from E. No event, an eject
    // request and new media without a drive letter must all stay silent.
    std::vector<app::DeviceEvents::Poll> script = {{app::MediaEvent::None, 'D'},
                                                   {app::MediaEvent::NewMedia, 'D'},
                                                   {app::MediaEvent::EjectRequest, 'D'},
                                                   {app::MediaEvent::MediaRemoval, 'E'},
                                                   {app::MediaEvent::NewMedia, 0}};
    std::size_t next = 0;
    events.SetSource([&] { return next < script.size() ? script[next++] : app::DeviceEvents::Poll{}; });
    for (std::size_t i = 0; i < script.size(); ++i) events.PollOnce();
    // The source refers to script and next, which are destroyed before events; dropping it here
    // leaves no dangling references behind.
    events.SetSource(nullptr);
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0][0].toUInt(), app::kDeviceArrival);
    EXPECT_EQ(changes[0][1].toUInt(), 1u << 3);
    EXPECT_EQ(changes[1][0].toUInt(), app::kDeviceRemoveComplete);
    EXPECT_EQ(changes[1][1].toUInt(), 1u << 4);
}

TEST(PowerEvents, SleepSignalBecomesQueryAndResume) {
    app::PowerEvents power;  // listening or not, the slot turns the signal into events
    QSignalSpy query(&power, &app::PowerEvents::QuerySuspend);
    QSignalSpy resumed(&power, &app::PowerEvents::Resumed);
    // The slot is called directly, so the test needs no system bus. True comes before the sleep
    // and false after it, and each must raise just its own signal once.
    power.PrepareForSleep(true);
    power.PrepareForSleep(false);
    EXPECT_EQ(query.size(), 1);
    EXPECT_EQ(resumed.size(), 1);
}

}  // namespace
