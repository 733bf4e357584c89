// The plugin "Vantorix" as an application's Share menu uses it: the framework's own model offers
// it for the plugin type, and its job, run in the framework's helper process as applications run
// it and in-process, posts through the built jotflare-share and ends with the share's outcome.
//
// Environment (set by ctest): QT_PLUGIN_PATH, the build's plugin folder; QT_QPA_PLATFORM=offscreen.

#include <purpose/alternativesmodel.h>
#include <purpose/configuration.h>
#include <purpose/job.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// Runs every case twice, first with the job in a helper process and then in-process, and compares
// what reached the mailbox, the wake-up log and the job's result with what the case expects. main
// prepares a temporary root and the environment before it creates the application, then gives each
// run its own folder and log. Failed checks add to one shared counter and let the run go on, and
// the exit status comes from that counter at the end.
int failures = 0;

// Does not stop the caller. Code that cannot go on after a failed condition has to test it again
// and return, as runJob does for a missing row.
void check(bool condition, const QString& what) {
    if (!condition) {
        ++failures;
        std::fprintf(stderr, "FAILED: %s\n", qUtf8Printable(what));
    }
}

// Replaces existing content. Without permissions the file keeps the defaults it was created with;
// the opener script passes them because it must be executable.
void write(const QString& path, const QByteArray& content, QFile::Permissions permissions = {}) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    file.close();
    if (permissions) {
        file.setPermissions(permissions);
    }
}

// A file that cannot be opened reads as empty, so a missing share file or copy shows up as a
// failed comparison.
QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The mailbox's entries: its complete share folders, and whatever else lies there.
struct Mailbox {
    QStringList complete;
    QStringList other;
};

// A container without the mailbox folder gives two empty lists, which is what a failed post is
// expected to leave. Hidden entries are listed too, so a leftover with a leading dot is not
// missed. Entries are full paths, ready for reading.
Mailbox readMailbox(const QString& container) {
    Mailbox mailbox;
    const QDir folder(container + QStringLiteral("/JotFlareShares"));
    for (const auto& name :
         folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        (name.endsWith(QStringLiteral(".partial")) ? mailbox.other : mailbox.complete)
            << folder.filePath(name);
    }
    return mailbox;
}

// The rows of the framework's model for `type` and `input`: plugin id, then menu text.
QList<QPair<QString, QString>> offered(Purpose::AlternativesModel& model) {
    QList<QPair<QString, QString>> rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        rows.append({index.data(Purpose::AlternativesModel::PluginIdRole).toString(),
                     index.data(Purpose::AlternativesModel::ActionDisplayRole).toString()});
    }
    return rows;
}

// Runs the Vantorix job that the model offers for `type` and `input`: its error code and text, or
// nothing when it is not offered or never finishes.
struct Outcome {
    // Stays false when the job is not offered, cannot be created or runs out of time. The error
    // code is then still 0, so it means success only together with this flag; runJob reports those
    // cases itself.
    bool finished = false;
    int error = 0;
    QString errorText;
    QJsonObject output;
};

Outcome runJob(const QString& type, const QJsonObject& input, bool separateProcess) {
    Purpose::AlternativesModel model;
    // The input first: a model given its type first stays empty.
    model.setInputData(input);
    model.setPluginType(type);
    // Rows are gathered in model order, so an index into this list is also the row to pass to the
    // model below.
    const auto rows = offered(model);
    QStringList shown;
    int row = -1;
    for (int i = 0; i < rows.size(); ++i) {
        shown << rows[i].first + QStringLiteral(" \"") + rows[i].second + QLatin1Char('"');
        if (rows[i].first == QStringLiteral("vantorix")) {
            row = i;
        }
    }
    std::printf("offered for %s: %s\n", qUtf8Printable(type),
                qUtf8Printable(shown.join(QStringLiteral(", "))));
    check(row >= 0, QStringLiteral("Vantorix is not offered for ") + type);
    if (row < 0) {
        return {};
    }
    check(rows[row].second == QStringLiteral("Send to Vantorix..."),
          QStringLiteral("menu text: ") + rows[row].second);
    check(model.index(row).data(Qt::DisplayRole).toString() == QStringLiteral("Vantorix"),
          QStringLiteral("name: ") + model.index(row).data(Qt::DisplayRole).toString());

    Purpose::Configuration* configuration = model.configureJob(row);
    // Has to be set before createJob, which makes the job according to this choice.
    configuration->setUseSeparateProcess(separateProcess);
    check(configuration->isReady(), QStringLiteral("the job asks for configuration"));
    Purpose::Job* job = configuration->createJob();
    if (job == nullptr) {
        check(false, QStringLiteral("no job"));
        return {};
    }
    Outcome outcome;
    QEventLoop loop;
    // The loop is the connection's context object and is destroyed before the outcome, so a job
    // that ends after the timeout cannot write to locals that are gone. The results are copied
    // inside the handler because a KJob by default deletes itself once it has finished.
    QObject::connect(job, &KJob::finished, &loop, [&](KJob* ended) {
        outcome = {true, ended->error(), ended->errorText(), job->output()};
        loop.quit();
    });
    // Ends the wait after 30 seconds if the job does not; the outcome then remains unfinished and
    // the next check fails.
    QTimer::singleShot(30'000, &loop, &QEventLoop::quit);
    job->start();
    loop.exec();
    check(outcome.finished, QStringLiteral("the job never finished"));
    delete configuration;
    return outcome;
}

// Waits a while for the recording opener's runs.
QStringList wakeUps(const QString& log) {
    // Polls up to 100 times at 50 ms, about 5 seconds, because the opener may still be starting
    // when the job has ended. If no log appears, the result is an empty list.
    for (int i = 0; i < 100 && !QFile::exists(log); ++i) {
        QThread::msleep(50);
    }
    // The file exists as soon as the shell opens it, possibly before the line is in it. The pause
    // gives that write time to finish and lets an unwanted second run show up.
    QThread::msleep(100);
    return QString::fromUtf8(read(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir root;
    const QString base = root.path();
    // The helper process needs a runtime folder of the user's alone; a session bus, none.
    QDir().mkpath(base + QStringLiteral("/runtime"));
    QFile::setPermissions(base + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", (base + QStringLiteral("/runtime")).toUtf8());
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    // A recording stand-in for xdg-open, the wake-up.
    QDir().mkpath(base + QStringLiteral("/bin"));
    // Each run of the script appends one line with its arguments. The log's path is expanded when
    // the script runs, so one script serves all cases while the variable changes between them.
    write(base + QStringLiteral("/bin/xdg-open"),
          "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$JOTFLARE_TEST_WAKE_UPS\"\n",
          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The script's folder goes first so that it is found before an installed xdg-open; the old
    // path stays for the other programs.
    qputenv("PATH", (base + QStringLiteral("/bin:") + qEnvironmentVariable("PATH")).toUtf8());

    QGuiApplication application(argc, argv);

    QDir().mkpath(base + QStringLiteral("/picked"));
    // The space in this name has to survive the trip through a URL: the copy is later looked up as
    // "files/0/meeting notes.txt".
    const QString first = base + QStringLiteral("/picked/meeting notes.txt");
    const QString second = base + QStringLiteral("/picked/plan.txt");
    write(first, "agenda");
    write(second, "steps");
    write(base + QStringLiteral("/not-a-folder"), "");
    const QJsonObject files{
        {QStringLiteral("urls"),
         QJsonArray{QUrl::fromLocalFile(first).toString(), QUrl::fromLocalFile(second).toString()}},
        {QStringLiteral("mimeType"), QStringLiteral("text/plain")}};
    const QJsonObject page{
        {QStringLiteral("urls"), QJsonArray{QStringLiteral("https://example.com/a")}},
        {QStringLiteral("title"), QStringLiteral("A page")}};

    struct Case {
        const char* name;
        QString type;
        QJsonObject input;
        // When false, the container is placed beneath a regular file, so making it must fail.
        bool writable;
        QJsonObject record;  // the share file that must be posted, when writable
        // The number of folders expected under the share's "files" folder, one for each copied
        // file.
        int copies;
    };
    // Shared files appear only as copies, so the record of the first case has empty text and no
    // links. The page is the reverse: one link with its title and no copies.
    const QList<Case> cases = {
        {"two files", QStringLiteral("Export"), files, true,
         QJsonObject{{QStringLiteral("text"), QString()},
                     {QStringLiteral("links"), QJsonArray()},
                     {QStringLiteral("folders"), 0}},
         2},
        {"two files, container not writable", QStringLiteral("Export"), files, false, {}, 0},
        {"a page with its title", QStringLiteral("ShareUrl"), page, true,
         QJsonObject{{QStringLiteral("text"), QString()},
                     {QStringLiteral("links"),
                      QJsonArray{QJsonObject{
                          {QStringLiteral("url"), QStringLiteral("https://example.com/a")},
                          {QStringLiteral("title"), QStringLiteral("A page")}}}},
                     {QStringLiteral("folders"), 0}},
         0},
    };

    int run = 0;
    for (const bool separate : {true, false}) {
        for (const auto& c : cases) {
            const QString where =
                separate ? QStringLiteral("helper process") : QStringLiteral("in-process");
            const QString name =
                QString::fromUtf8(c.name) + QStringLiteral(" (") + where + QLatin1Char(')');
            // Two passes over three cases give run1 to run6. With a fresh folder each time, the
            // share count and the wake-up log of a writable case cover this run alone.
            const QString folder = base + QStringLiteral("/run") + QString::number(++run);
            QDir().mkpath(folder);
            // A regular file where a folder must be made stops a post also for root.
            const QString container = c.writable ? folder + QStringLiteral("/container")
                                                 : base + QStringLiteral("/not-a-folder/container");
            const QString log = folder + QStringLiteral("/wake-ups");
            // Both variables are set before the job starts, so that the processes it launches
            // inherit this run's values.
            qputenv("JOTFLARE_GROUP_CONTAINER", container.toUtf8());
            qputenv("JOTFLARE_TEST_WAKE_UPS", log.toUtf8());

            const Outcome outcome = runJob(c.type, c.input, separate);
            const Mailbox mailbox = readMailbox(container);
            // Checked for success and failure alike: neither may leave a partial folder behind.
            check(mailbox.other.isEmpty(),
                  name + QStringLiteral(": left ") + mailbox.other.join(QLatin1Char(' ')));
            // No address to send the user to after a share.
            check(!outcome.output.contains(QStringLiteral("url")),
                  name + QStringLiteral(": an output url"));
            if (c.writable) {
                check(outcome.error == 0, name + QStringLiteral(": failed: ") + outcome.errorText);
                check(mailbox.complete.size() == 1, name + QStringLiteral(": shares: ") +
                                                        QString::number(mailbox.complete.size()));
                // The count was checked above, but that check does not stop the run, and first()
                // must not be called on an empty list.
                if (mailbox.complete.size() == 1) {
                    const QString share = mailbox.complete.first();
                    const QByteArray record = read(share + QStringLiteral("/share.json"));
                    // Comparing parsed objects ignores key order and spacing, while an extra or
                    // missing key still fails. Invalid JSON parses to an empty object, which
                    // differs from the expected records.
                    check(QJsonDocument::fromJson(record).object() == c.record,
                          name + QStringLiteral(": share.json ") + QString::fromUtf8(record));
                    // A share without a "files" folder counts as 0, as the page case expects.
                    const int copies = QDir(share + QStringLiteral("/files"))
                                           .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                           .size();
                    check(copies == c.copies,
                          name + QStringLiteral(": copies: ") + QString::number(copies));
                    if (c.copies == 2) {
                        check(read(share + QStringLiteral("/files/0/meeting notes.txt")) ==
                                      "agenda" &&
                                  read(share + QStringLiteral("/files/1/plan.txt")) == "steps",
                              name + QStringLiteral(": the copies differ from the files"));
                    }
                    std::printf("%s: posted %s/share.json %s\n", qUtf8Printable(name),
                                qUtf8Printable(QFileInfo(share).fileName()), record.constData());
                }
                const QStringList woken = wakeUps(log);
                // Comparing the whole list demands exactly one wake-up; none or two would fail as
                // well.
                check(woken == QStringList{QStringLiteral("kemra://jot-flare")},
                      name + QStringLiteral(": wake-ups: ") + woken.join(QStringLiteral(" | ")));
            } else {
                // The error text is tested as well as the code, so that a job failing for some
                // unrelated reason does not pass as the expected refusal.
                check(outcome.error != 0, name + QStringLiteral(": the job succeeded"));
                // The program's closing line, without its name.
                check(outcome.errorText.startsWith(QStringLiteral("nothing was posted: ")) &&
                          outcome.errorText.contains(QStringLiteral("Not a directory")),
                      name + QStringLiteral(": error text: ") + outcome.errorText);
                check(mailbox.complete.isEmpty(), name + QStringLiteral(": a share was posted"));
                std::printf("%s: failed, as it must: %s\n", qUtf8Printable(name),
                            qUtf8Printable(outcome.errorText));
            }
        }
    }
    std::printf("%s\n", failures == 0 ? "all passed" : "some failed");
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
