// Several users on one set of data: the save that checks the row is as its editor saw it; the
// office database chosen in File > Options and the connection texts it gives; and against a
// throwaway server: the Test button, the start-up's way on, and the main window following other
// users' changes through the listener, never behind a modal window.
#include "app/frmKestrel.h"
#include "calendar/CalPanel.h"
#include "calendar/RemindPanel.h"
#include "contacts/LeadPanel.h"
#include "data/ChangeListener.h"
#include "data/Database.h"
#include "data/Globals.h"
#include "data/Office.h"
#include "data/PgEngine.h"
#include "data/RowGuard.h"
#include "dialogs/frmOptions.h"
#include "tests/office/TestServer.h"
#include "tests/contacts/Common.h"
#include "ui/Report.h"

#include <QSignalSpy>
#include <QTest>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace kestrel;
using namespace kestrel::test;

namespace {
struct OfficeTest : KestrelTest {
    void TearDown() override
    {
        qunsetenv(kOfficeVariable);
        KestrelTest::TearDown();
    }
    // File > Options shown and active, the office box clicked into and typed in.
    void typeInOptions(frmOptions& o, const QString& keys)
    {
        o.show();
        ASSERT_TRUE(activated(&o));
        QTest::mouseClick(o.txtOffice, Qt::LeftButton);
        QTest::keyClicks(o.txtOffice, keys);
    }
};
} // namespace

TEST_F(OfficeTest, ASaveWritesOnlyWhileTheRowIsAsItWasSeenAndTellsAChangeFromADeletion)
{
    struct Case {
        const char* underneath; // what another copy does between the read and the save
        SaveOutcome outcome;
        const char* stored;
    } const cases[] = {
        {"update contacts set company='Theirs'", SaveOutcome::Changed, "Theirs"},
        {"update contacts set company=Null", SaveOutcome::Changed, "<null>"}, // an empty text and a null differ
        {"update contacts set company='Co', city='Tr', zip='oy'", SaveOutcome::Changed, "Co"}, // values shifted between columns
        {"delete from contacts", SaveOutcome::Deleted, ""},
        {"", SaveOutcome::Saved, "Mine"},
    };
    const RowKey row{QStringLiteral("contacts"), QStringLiteral("id"), 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.underneath);
        exec(sConnContacts, "delete from contacts");
        exec(sConnContacts, "INSERT into contacts(id,lastname,firstname,company,city,zip)values(3,'Lee','Ann','Co','T','roy')");
        const QString seen = rowVersion(sConnContacts, row);
        if (*c.underneath)
            exec(sConnContacts, c.underneath);
        EXPECT_EQ(saveIfUnchanged(sConnContacts, row, seen, "update contacts set company='Mine' where id=3").outcome, c.outcome);
        EXPECT_EQ(joined(rows(sConnContacts, "select company from contacts")), c.stored);
    }
}

TEST_F(OfficeTest, TheTypedServerCountsFromTheNextStartUnlessTheVariableSetsIt)
{
    {
        frmOptions o;
        typeInOptions(o, " service=kestrel ");
        QTest::mouseClick(o.cmdSave, Qt::LeftButton);
    }
    EXPECT_EQ(desk.settings.value("Kestrel/Office/Database"), "service=kestrel");
    EXPECT_EQ(desk.messages(), QStringList{"Kestrel uses the office database you chose from its next start."});

    qputenv(kOfficeVariable, "host=db.example dbname=kestrel");
    frmOptions o;
    typeInOptions(o, "x"); // read-only: the variable's value stands
    EXPECT_EQ(o.txtOffice->text(), "host=db.example dbname=kestrel");
    EXPECT_TRUE(o.lblOfficeNote->text().startsWith("Set by KESTREL_DATABASE"));
    QTest::mouseClick(o.cmdSave, Qt::LeftButton);
    EXPECT_EQ(desk.settings.value("Kestrel/Office/Database"), "service=kestrel");
    qputenv(kOfficeVariable, ""); // set to nothing: the local files, whatever is stored
    EXPECT_EQ(officeDatabase(), "");
}

TEST_F(OfficeTest, APasswordTypedIntoTheOfficeBoxIsRefusedAndNeverWritten)
{
    for (const QString& typed : {QStringLiteral("host=db.example dbname=kestrel password=Sesame"),
                                QStringLiteral("postgresql://ann:Sesame@db.example/kestrel"),
                                QStringLiteral("host=db.example PASSWORD = 'Sesame")}) { // unreadable, still searched
        SCOPED_TRACE(typed.toStdString());
        desk.prompts.clear();
        frmOptions o;
        typeInOptions(o, typed);
        QTest::mouseClick(o.cmdSave, Qt::LeftButton);
        EXPECT_TRUE(o.isVisible()); // left open for the password to be taken out
        EXPECT_TRUE(o.txtOffice->hasFocus());
        ASSERT_EQ(desk.messages().size(), 1);
        EXPECT_TRUE(desk.messages()[0].startsWith("Kestrel never keeps a password in its settings"));
        EXPECT_TRUE(desk.messages()[0].contains(".pgpass"));
        for (const QString& value : desk.settings)
            EXPECT_FALSE(value.contains("Sesame"));
    }
    EXPECT_FALSE(desk.settings.contains("Kestrel/Office/Database"));
    // Taken out, the rest is kept.
    desk.prompts.clear();
    frmOptions o;
    typeInOptions(o, "host=db.example dbname=kestrel user=ann");
    QTest::mouseClick(o.cmdSave, Qt::LeftButton);
    EXPECT_EQ(desk.settings.value("Kestrel/Office/Database"), "host=db.example dbname=kestrel user=ann");
}

TEST_F(OfficeTest, APasswordAnEarlierVersionStoredIsTakenOutAtStartAndTheRestKept)
{
    const std::pair<QString, QString> cases[] = {
        // In libpq's order of keys.
        {"host=db.example password=Sesame dbname=kestrel", "dbname=kestrel host=db.example"},
        {"host=db.example dbname='sales office' password='Ses ame'", "dbname='sales office' host=db.example"},
        {"postgresql://ann:Sesame@db.example:5433/kestrel?sslmode=require",
         "user=ann dbname=kestrel host=db.example port=5433 sslmode=require"},
        {"host=db.example PASSWORD = 'Sesame", "host=db.example"}, // unreadable to libpq
    };
    for (const auto& [stored, kept] : cases) {
        SCOPED_TRACE(stored.toStdString());
        desk.prompts.clear();
        desk.settings.insert("Kestrel/Office/Database", stored);
        forgetStoredPassword();
        EXPECT_EQ(desk.settings.value("Kestrel/Office/Database"), kept);
        EXPECT_FALSE(conninfoHasPassword(kept));
        ASSERT_EQ(desk.messages().size(), 1);
        EXPECT_TRUE(desk.messages()[0].startsWith("An earlier version of Kestrel kept the office database's password"));
    }
    // Nothing to take out: nothing said, nothing written.
    desk.prompts.clear();
    forgetStoredPassword();
    EXPECT_TRUE(desk.prompts.empty());
    EXPECT_EQ(desk.settings.value("Kestrel/Office/Database"), "host=db.example");
}

TEST_F(OfficeTest, InOfficeModeContactsAndToDoAreOnTheServerAndTheScratchFileIsTheUsersOwn)
{
    QStandardPaths::setTestModeEnabled(true);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir(folder).removeRecursively();
    buildConnectionTexts("host=db.example dbname=kestrel");
    EXPECT_EQ(sConnContacts + u'|' + sConnMain, "Provider=PostgreSQL;host=db.example dbname=kestrel|" + sConnContacts);
    EXPECT_EQ(dataSourcePath(sConnTemp), folder + "/tempdb.mdb");
    EXPECT_EQ(QFile::permissions(folder) & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); // nobody else
    QDir(folder).removeRecursively();
    QStandardPaths::setTestModeEnabled(false);
}

class ServerTest : public OfficeTest {
protected:
    static void SetUpTestSuite()
    {
        server = new TestServer;
        // Each table announces its changes as the office schema's do: once per statement.
        QStringList tables{"CREATE FUNCTION announce() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                           "PERFORM pg_notify('kestrel_changes', TG_TABLE_NAME); RETURN NULL; END $$"};
        for (const char* t : {"contacts", "appointments", "todo"})
            tables << QStringLiteral("CREATE TABLE %1(id int); CREATE TRIGGER %1 AFTER INSERT OR UPDATE OR DELETE ON %1 "
                                     "FOR EACH STATEMENT EXECUTE FUNCTION announce()").arg(t);
        // Set up as kestrel --init-office leaves it, as far as a connecting copy looks.
        tables << QStringLiteral("CREATE TABLE kestrel_schema(version int); INSERT INTO kestrel_schema SELECT generate_series(1, %1); "
                                 "GRANT SELECT ON kestrel_schema TO PUBLIC").arg(pg::kSchemaVersion);
        if (server->skipReason.isEmpty() && !server->sql(tables))
            server->skipReason = QStringLiteral("the tables could not be made: ") + server->output;
    }
    static void TearDownTestSuite() { delete server; }
    void SetUp() override
    {
        OfficeTest::SetUp();
        if (!server->skipReason.isEmpty())
            GTEST_SKIP() << server->skipReason.toStdString();
    }
    static TestServer* server;
};
TestServer* ServerTest::server = nullptr;

TEST_F(ServerTest, TestSaysWhoAnsweredOrWhyNotAndStartUpOffersAWayOn)
{
    QTemporaryDir noServer;
    const QString unreachable = "host=" + noServer.path() + " dbname=postgres";
    const QString notReached = "Kestrel could not reach the office database on " + noServer.path() +
                               ":5432.\n\nconnection to server on socket";
    const std::pair<QString, QString> cases[] = {
        {server->conninfo(), "Kestrel reached the office database postgres on " + server->conninfo().section(u' ', 0, 0).mid(5) +
                                 ":" + QString::number(server->port()) + " as user kestrel."},
        {unreachable, notReached},
        {"host='" + noServer.path(), "Kestrel cannot read the office database's connection string: unterminated quoted string"},
    };
    for (const auto& [typed, told] : cases) {
        frmOptions o;
        typeInOptions(o, typed);
        QTest::mouseClick(o.cmdTest, Qt::LeftButton);
        EXPECT_TRUE(desk.messages().value(desk.messages().size() - 1).startsWith(told)) << told.toStdString();
    }

    desk.answerYes(); // try again
    desk.answerNo();
    desk.answerYes(); // the local files this time
    EXPECT_EQ(reachOfficeDatabase(unreachable), QString());
    desk.answerNo();
    desk.answerNo();
    EXPECT_EQ(reachOfficeDatabase(unreachable), std::nullopt);
    EXPECT_EQ(reachOfficeDatabase(server->conninfo()), server->conninfo());
    // A password asked for goes into this run's connection string only.
    ASSERT_TRUE(server->sql({"CREATE ROLE ann LOGIN PASSWORD 'it''s'"}));
    const QString ann = server->conninfo().replace("user=kestrel", "user=ann");
    desk.answerInput("it's");
    EXPECT_EQ(reachOfficeDatabase(ann), ann + " password='it\\'s'");
    EXPECT_TRUE(probeText(probeServer(ann)).contains("wants a password for user ann, and none was found"));
    EXPECT_TRUE(desk.settings.isEmpty());
    ASSERT_EQ(desk.prompts.size(), 3u + 5u + 1u);
    EXPECT_TRUE(desk.prompts[3].text.startsWith(notReached) && desk.prompts[3].text.endsWith("\n\nTry again?"));

    // With a keyring on the desktop the password may be kept there, and only there, and is asked
    // for again when the server has since refused it.
    desk.keyring = true;
    desk.prompts.clear();
    desk.answerInput("it's");
    desk.answerYes(); // keep it
    EXPECT_EQ(reachOfficeDatabase(ann), ann + " password='it\\'s'");
    EXPECT_EQ(desk.secrets.values(), QStringList{"it's"});
    EXPECT_EQ(reachOfficeDatabase(ann), ann + " password='it\\'s'"); // asks nothing
    EXPECT_EQ(desk.prompts.size(), 2u);
    ASSERT_TRUE(server->sql({"ALTER ROLE ann PASSWORD 'new'"}));
    desk.answerInput("new");
    desk.answerNo(); // not kept this time: the refused one is gone all the same
    EXPECT_EQ(reachOfficeDatabase(ann), ann + " password='new'");
    EXPECT_TRUE(desk.prompts[2].text.startsWith("The password kept in the desktop's keyring for user ann was refused"));
    EXPECT_TRUE(desk.secrets.isEmpty());
    EXPECT_TRUE(desk.settings.isEmpty());
}

TEST_F(ServerTest, TheMainWindowFollowsOtherUsersOncePerBurstKeepingTheChosenLineAlsoAfterALostConnection)
{
    exec(sConnMain, "insert into todo(todo) values('Call Ann')");
    frmKestrel w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.Form_Load();
    w.mnuConView_Click();
    auto* listener = new ChangeListener(server->conninfo());
    listener->setRetryInterval(100);
    QSignalSpy on(listener, &ChangeListener::listeningChanged);
    QSignalSpy contacts(listener, &ChangeListener::contactsChanged);
    QSignalSpy appointments(listener, &ChangeListener::appointmentsChanged);
    QSignalSpy todo(listener, &ChangeListener::todoChanged);
    const auto heard = [&] { return QString("%1 %2 %3").arg(contacts.count()).arg(appointments.count()).arg(todo.count()); };
    w.followChanges(listener);
    ASSERT_TRUE(on.wait(10000));
    QListWidget* list = w.remind->lstToDo;
    const auto line = [list](const QString& text) { return list->findItems(text, Qt::MatchExactly).value(0); };
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(line("Call Ann")).center());

    // Another user's rows go into the local files here, and the server announces them in five
    // transactions as fast as psql sends them.
    addContact("Baker", "Cy");
    exec(sConnMain, "insert into todo(todo) values('Aa first')");
    ASSERT_TRUE(server->sql({"insert into contacts values(1)", "update contacts set id=2", "delete from contacts",
                             "insert into todo values(1)", "insert into contacts values(3)"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.lead->tvLead->findItems("Baker, Cy*", Qt::MatchWildcard | Qt::MatchRecursive).isEmpty(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return line("Aa first") != nullptr; }, 5000));
    EXPECT_EQ(list->currentItem(), line("Call Ann"));
    EXPECT_EQ(heard(), "1 0 1");

    // A day listed in the calendar stays listed when another user's appointment comes in.
    w.mnuApptsCal_Click();
    const QDate day = QDate(2026, 12, 1);
    w.cal->LoadCal(day);
    addAppt(day.addDays(9), QTime(9, 0), "Review");
    QLabel* cell = w.cal->labDay[w.cal->cellOfDay(10)];
    QTest::mouseClick(cell, Qt::LeftButton);
    ASSERT_EQ(w.cal->lstCal->count(), 5);
    addAppt(day.addDays(9), QTime(14, 0), "Demo");
    ASSERT_TRUE(server->sql({"insert into appointments values(1)"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.cal->lstCal->count() == 9; }, 5000));
    EXPECT_TRUE(w.cal->lstCal->item(5)->text().contains("Demo"));
    EXPECT_EQ(w.cal->chosenDay(), day.addDays(9));

    // What changed while the server was away was never announced, yet shows once it is back.
    ASSERT_TRUE(server->stop());
    ASSERT_TRUE(on.wait(10000));
    exec(sConnMain, "insert into todo(todo) values('Ab second')");
    ASSERT_TRUE(server->start());
    EXPECT_TRUE(QTest::qWaitFor([&] { return line("Ab second") != nullptr; }, 10000));
    EXPECT_EQ(heard(), "2 2 2");
}

// Another user's change announced while a real modal window is open waits for it to close: the
// lists under the window are not refilled behind the user's back.
TEST_F(ServerTest, AChangeAnnouncedWhileAModalWindowIsOpenWaitsForItToClose)
{
    addContact("Adams", "Al");
    frmKestrel w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.Form_Load();
    w.mnuConView_Click();
    auto* listener = new ChangeListener(server->conninfo());
    QSignalSpy on(listener, &ChangeListener::listeningChanged);
    QSignalSpy heard(listener, &ChangeListener::contactsChanged);
    w.followChanges(listener);
    ASSERT_TRUE(on.wait(10000));
    const auto listed = [&] { return w.lead->tvLead->findItems("*, *", Qt::MatchWildcard | Qt::MatchRecursive).size(); };
    ASSERT_EQ(listed(), 1);

    QDialog modal(&w); // a window of the program's, run modally as the desktop runs it
    modal.setModal(true);
    qsizetype underTheWindow = -1;
    QTimer::singleShot(0, &modal, [&] {
        addContact("Baker", "Cy"); // another user's contact, announced by the server
        if (!server->sql({"insert into contacts values(1)"}) || !QTest::qWaitFor([&] { return heard.count() == 1; }, 5000)) {
            ADD_FAILURE() << "no announcement came: " << server->output.toStdString();
        } else {
            QTest::qWait(1000); // well past the refill's gathering time
            underTheWindow = listed();
        }
        modal.accept();
    });
    modal.exec();
    EXPECT_EQ(underTheWindow, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed() == 2; }, 5000));
}

TEST_F(ServerTest, TheListenerNoticesALinkDroppedWithoutAWordAsThePooledConnectionsDo)
{
    // Over a network link, with the same probes as every other connection: about a minute, not the
    // system's two hours, before a silently dropped link is given up and made anew.
    ChangeListener listener(server->tcpConninfo());
    QSignalSpy on(&listener, &ChangeListener::listeningChanged);
    ASSERT_TRUE(on.wait(10000));
    ASSERT_TRUE(listener.listening());
    const auto option = [&](int level, int name) {
        int value = -1;
        socklen_t size = sizeof value;
        return ::getsockopt(listener.socket(), level, name, &value, &size) == 0 ? value : -2;
    };
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 30);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 10);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 3);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_USER_TIMEOUT), 30000);
}
