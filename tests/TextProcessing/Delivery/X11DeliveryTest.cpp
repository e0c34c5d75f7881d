// The clipboard manager against a real X server: Xvfb with openbox, a target
// program with a text field and the real pasteboard, XTest poster and detector in
// a second program.

#include "TestSupport/XDesktopSession.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <csignal>
#include <cstring>
#include <memory>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

constexpr int answerLimitMs = 15000;

class Child {
public:
    Child(const QString &display, const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("XDG_SESSION_TYPE"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(MURMELO_BINARY_DIR "/bin/murmelo-delivery-x11-child"), arguments);
        m_process.waitForStarted(5000);
    }
    ~Child()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    void send(const QByteArray &line)
    {
        m_process.write(line + '\n');
        m_process.waitForBytesWritten(2000);
    }
    // The first line not yet taken that starts with `prefix`; empty when none came.
    QByteArray waitFor(const QByteArray &prefix)
    {
        QElapsedTimer timer;
        timer.start();
        while (true) {
            while (m_process.canReadLine())
                m_lines.append(m_process.readLine().trimmed());
            for (qsizetype i = 0; i < m_lines.size(); ++i) {
                if (m_lines[i].startsWith(prefix)) {
                    const QByteArray line = m_lines.takeAt(i);
                    m_seen.append(line);
                    return line;
                }
            }
            if (timer.elapsed() > answerLimitMs || m_process.state() == QProcess::NotRunning)
                return {};
            m_process.waitForReadyRead(100);
        }
    }
    // Every line so far, taken or not.
    QList<QByteArray> lines()
    {
        while (m_process.canReadLine())
            m_lines.append(m_process.readLine().trimmed());
        return m_seen + m_lines;
    }

private:
    QProcess m_process;
    QList<QByteArray> m_lines;
    QList<QByteArray> m_seen;
};

class X11DeliveryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_desktop = std::make_unique<XDesktopSession>();
        if (s_desktop->isRunning())
            waitForWindowManager(s_desktop->display());
    }
    // Windows mapped before the window manager runs never get the focus.
    static void waitForWindowManager(const QString &display)
    {
        xcb_connection_t *c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const char name[] = "_NET_SUPPORTING_WM_CHECK";
        auto *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
        QElapsedTimer timer;
        timer.start();
        while (atom && timer.elapsed() < answerLimitMs) {
            auto *reply = xcb_get_property_reply(
                c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            const bool present = reply && xcb_get_property_value_length(reply) > 0;
            std::free(reply);
            if (present)
                break;
            QThread::msleep(20);
        }
        std::free(atom);
        xcb_disconnect(c);
    }
    static void TearDownTestSuite() { s_desktop.reset(); }
    void SetUp() override
    {
        if (!s_desktop || !s_desktop->isRunning())
            GTEST_SKIP() << "no X desktop: " << qPrintable(s_desktop ? s_desktop->failure() : QString());
    }
    QString display() const { return s_desktop->display(); }

    // A target window holding the focus, with the user's text on the clipboard.
    std::unique_ptr<Child> startTarget(const QStringList &extra = {})
    {
        auto target = std::make_unique<Child>(display(), QStringList {QStringLiteral("target")} + extra);
        const QByteArray ready = target->waitFor("ready");
        EXPECT_FALSE(ready.isEmpty()) << "the target window never got the focus";
        m_otherWindow = ready.split(' ').value(2);
        target->send("copy " + QByteArray("earlier user text").toBase64());
        EXPECT_FALSE(target->waitFor("copied").isEmpty());
        return target;
    }
    std::unique_ptr<Child> paste(const QString &text, const QStringList &extra = {})
    {
        return std::make_unique<Child>(display(),
            QStringList {QStringLiteral("paster"), QStringLiteral("--text"),
                QString::fromLatin1(text.toUtf8().toBase64())}
                + extra);
    }
    static QString decoded(const QByteArray &line, int field)
    {
        return QString::fromUtf8(QByteArray::fromBase64(line.split(' ').value(field)));
    }

    QByteArray m_otherWindow;

    static inline std::unique_ptr<XDesktopSession> s_desktop;
};

TEST_F(X11DeliveryTest, TheFieldReceivesTheTextKeepsTheFocusAndTheClipboardComesBack)
{
    auto target = startTarget();
    auto paster = paste(QStringLiteral("Hello from dictation "));
    const QByteArray pasted = paster->waitFor("pasted");
    ASSERT_FALSE(pasted.isEmpty());
    EXPECT_EQ(pasted.split(' ').value(1), "0") << "success";
    ASSERT_FALSE(paster->waitFor("settled").isEmpty());

    target->send("state");
    const QByteArray state = target->waitFor("state");
    EXPECT_EQ(decoded(state, 1), QStringLiteral("Hello from dictation "));
    EXPECT_EQ(state.split(' ').value(2), "1") << "the field keeps the focus";
    target->send("clipboard");
    EXPECT_EQ(decoded(target->waitFor("clipboard"), 1), QStringLiteral("earlier user text"));
}

TEST_F(X11DeliveryTest, AnXtermWindowGetsCtrlShiftV)
{
    auto target = startTarget({QStringLiteral("--class"), QStringLiteral("xterm")});
    auto paster = paste(QStringLiteral("ls "));
    ASSERT_FALSE(paster->waitFor("pasted").isEmpty());
    ASSERT_FALSE(paster->waitFor("settled").isEmpty());
    const QByteArray ctrlShiftV = "key " + QByteArray::number(int(Qt::Key_V)) + ' '
        + QByteArray::number(int(Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(target->waitFor(ctrlShiftV).isEmpty());
    const QByteArray ctrlV
        = "key " + QByteArray::number(int(Qt::Key_V)) + ' ' + QByteArray::number(int(Qt::ControlModifier));
    EXPECT_FALSE(target->lines().contains(ctrlV));
}

TEST_F(X11DeliveryTest, AutoSendPressesReturnOnce)
{
    auto target = startTarget();
    auto paster = paste(QStringLiteral("Send me "), {QStringLiteral("--auto-send")});
    ASSERT_FALSE(paster->waitFor("pasted").isEmpty());
    ASSERT_FALSE(paster->waitFor("settled").isEmpty());
    target->send("state");
    target->waitFor("state");
    EXPECT_EQ(target->lines().count("return"), 1);
}

TEST_F(X11DeliveryTest, NoReturnWhenTheFocusMovedBeforeIt)
{
    auto target = startTarget();
    auto paster = paste(QStringLiteral("Send me "),
        {QStringLiteral("--auto-send"), QStringLiteral("--move-focus-to"),
            QString::fromLatin1(m_otherWindow)});
    ASSERT_FALSE(paster->waitFor("pasted").isEmpty());
    ASSERT_FALSE(paster->waitFor("settled").isEmpty());
    target->send("state");
    const QByteArray state = target->waitFor("state");
    EXPECT_EQ(decoded(state, 1), QStringLiteral("Send me "));
    EXPECT_EQ(target->lines().count("return"), 0);
}

TEST_F(X11DeliveryTest, AClipboardOwnerThatNeverAnswersDelaysThePasteOnlyByTheBound)
{
    auto target = startTarget();
    // Takes the clipboard and never serves it: nothing reads this connection.
    xcb_connection_t *silent = xcb_connect(display().toLocal8Bit().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(silent));
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(silent)).data;
    const xcb_window_t window = xcb_generate_id(silent);
    xcb_create_window(silent, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    auto *atom = xcb_intern_atom_reply(silent, xcb_intern_atom(silent, 0, 9, "CLIPBOARD"), nullptr);
    xcb_set_selection_owner(silent, window, atom->atom, XCB_CURRENT_TIME);
    std::free(atom);
    std::free(xcb_get_input_focus_reply(silent, xcb_get_input_focus(silent), nullptr));

    auto paster = paste(QStringLiteral("Still pasted "));
    const QByteArray pasted = paster->waitFor("pasted");
    ASSERT_FALSE(pasted.isEmpty());
    EXPECT_EQ(pasted.split(' ').value(1), "0");
    // Two bounded requests at most (the type list, then nothing more from a silent
    // owner); a blocking read would take five seconds per type.
    EXPECT_LT(pasted.split(' ').value(2).toDouble(), 2000.0);
    ASSERT_FALSE(paster->waitFor("settled").isEmpty());
    target->send("state");
    EXPECT_EQ(decoded(target->waitFor("state"), 1), QStringLiteral("Still pasted "));
    xcb_disconnect(silent);
}

} // namespace
