// The plugin "Vantorix" of KDE's Purpose framework: "Send to Vantorix..." in a Share menu. Its
// job hands what the application shares to the installed jotflare-share, which posts it as a
// share from a terminal would be posted, and ends with the program's outcome. Its metadata
// (vantorix.json) gives the menu text twice: KF5 reads it inside "KPlugin", KF6 beside it.

#include <purpose/pluginbase.h>
#include <KPluginFactory>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <dlfcn.h>

namespace {

// The program's own name, which begins each line it writes on standard error.
const QString kLinePrefix = QStringLiteral("jotflare-share: ");
const QString kPosted = QStringLiteral("posted the share folder ");

// The jotflare-share installed with this plugin: the same prefix, by the path from the plugin's
// folder to the program's that the build knows. Never looked up on PATH, where another program
// of that name may come first. The plugin's folder is that of the file the plugin was loaded
// from, with every symbolic link followed, so that a link to the plugin finds its own program.
QString programPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&programPath), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    const QFileInfo plugin(QFile::decodeName(info.dli_fname));
    const QString folder =
        plugin.canonicalPath().isEmpty() ? plugin.absolutePath() : plugin.canonicalPath();
    return QDir::cleanPath(folder + QLatin1Char('/') + QStringLiteral(JOTFLARE_PLUGIN_TO_PROGRAM));
}

// What the program is to share: a web page with its title (the ShareUrl type) as --page with
// --title, every other address as one argument, a local file as its path.
QStringList argumentsFor(const QJsonObject& data) {
    QStringList arguments{QStringLiteral("--notify")};
    QStringList items;
    const QJsonArray urls = data.value(QStringLiteral("urls")).toArray();
    const QString title = data.value(QStringLiteral("title")).toString();
    for (const auto& value : urls) {
        const QUrl url(value.toString());
        const bool web =
            url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
        if (web && !title.isEmpty() && !arguments.contains(QStringLiteral("--page"))) {
            arguments << QStringLiteral("--page") << value.toString() << QStringLiteral("--title")
                      << title;
        } else {
            items << (url.isLocalFile() ? url.toLocalFile() : value.toString());
        }
    }
    arguments << QStringLiteral("--") << items;
    return arguments;
}

class VantorixJob final : public Purpose::Job {
    Q_OBJECT

  public:
    using Purpose::Job::Job;

    // A job that goes while its share runs (the application quits) stops the share with SIGTERM,
    // which removes what it made unless it was already posted, never with the SIGKILL of
    // QProcess's own end, which would leave a ".partial" folder in the mailbox.
    ~VantorixJob() override {
        if (process_ != nullptr && process_->state() != QProcess::NotRunning) {
            process_->terminate();
            process_->waitForFinished(5000);
        }
    }

    void start() override {
        const QString program = programPath();
        auto* process = new QProcess(this);
        process_ = process;
        process->setProgram(program);
        process->setArguments(argumentsFor(data()));
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        connect(process, &QProcess::errorOccurred, this,
                [this, process, program](QProcess::ProcessError error) {
                    if (error == QProcess::FailedToStart) {
                        fail(program + QStringLiteral(" could not be started: ") +
                             process->errorString());
                    }
                });
        connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                [this, process](int status, QProcess::ExitStatus exit) {
                    ended(*process, exit == QProcess::NormalExit ? status : -1);
                });
        // The program runs on while the application goes on: nothing here waits for it.
        process->start();
    }

  private:
    // The share's outcome from the program's last line: posted, or the reason it gives.
    void ended(QProcess& process, int status) {
        const QStringList lines = QString::fromUtf8(process.readAllStandardError())
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QString last = lines.isEmpty() ? QString() : lines.constLast();
        if (last.startsWith(kLinePrefix)) {
            last.remove(0, kLinePrefix.size());
        }
        if (status == 0 && last.startsWith(kPosted)) {
            emitResult();
        } else if (!last.isEmpty()) {
            fail(last);
        } else {
            fail(status < 0 ? QStringLiteral("jotflare-share ended abnormally")
                            : QStringLiteral("jotflare-share ended with status %1").arg(status));
        }
    }

    void fail(const QString& reason) {
        setError(KJob::UserDefinedError);
        setErrorText(reason);
        emitResult();
    }

    QProcess* process_ = nullptr;
};

class VantorixPlugin final : public Purpose::PluginBase {
    Q_OBJECT

  public:
    VantorixPlugin(QObject* parent, const QVariantList&) : Purpose::PluginBase(parent) {}

    Purpose::Job* createJob() const override { return new VantorixJob(nullptr); }
};

}  // namespace

K_PLUGIN_CLASS_WITH_JSON(VantorixPlugin, "vantorix.json")

#include "VantorixPlugin.moc"
