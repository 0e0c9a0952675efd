// Every #include "folder/File.h" under src/ must follow the README's table:
// downward only, never sideways between widget folders, never in a circle;
// nor may files include each other in a circle (a file and its header
// count as one).
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>
#include <QtTest>

#include <functional>

namespace {

using Rules = QMap<QString, QSet<QString>>;

QString SourceDir() { return QStringLiteral(KORVEL_SOURCE_DIR); }

QStringList Backticked(const QString& cell)
{
    QStringList names;
    static const QRegularExpression re(QStringLiteral("`([a-z]+)`"));
    for (auto it = re.globalMatch(cell); it.hasNext();)
        names << it.next().captured(1);
    return names;
}

// Reads the table under "Includes point one way" in README.md. A row's right
// cell lists folders in backticks; "itself" is the row's own folder and
// "the core" whatever the `doc` row may include.
Rules ReadTable(QString* error)
{
    QFile f(SourceDir() + QStringLiteral("/README.md"));
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read README.md");
        return {};
    }
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    int i = 0;
    while (i < lines.size() && !lines[i].startsWith(QLatin1String("| folder | may include |")))
        ++i;
    Rules rules;
    QList<QPair<QStringList, QString>> rows;
    for (i += 2; i < lines.size() && lines[i].startsWith(u'|'); ++i) {
        const QStringList cells = lines[i].split(u'|');
        if (cells.size() < 4)
            continue;
        rows.append({Backticked(cells[1]), cells[2]});
    }
    for (const auto& [folders, right] : rows) {
        for (const QString& folder : folders) {
            QSet<QString> allowed;
            for (const QString& name : Backticked(right))
                allowed.insert(name);
            if (right.contains(QLatin1String("itself")))
                allowed.insert(folder);
            rules[folder] = allowed;
        }
    }
    for (const auto& [folders, right] : rows) {
        if (!right.contains(QLatin1String("the core")))
            continue;
        for (const QString& folder : folders)
            rules[folder] += rules.value(QStringLiteral("doc"));
    }
    if (rules.isEmpty())
        *error = QStringLiteral("README.md has no include table");
    return rules;
}

struct Include {
    QString file;  // relative to src/
    int line;
    QString from;
    QString to;
    QString target; // the included file relative to src/; empty when not under src/
};

// A file and its header are one unit: "codec/RowSource".
QString UnitOf(const QString& path)
{
    return path.left(path.lastIndexOf(u'.'));
}

QList<Include> ReadIncludes()
{
    QList<Include> out;
    static const QRegularExpression re(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"]+)\""));
    const QString src = SourceDir() + QStringLiteral("/src/");
    QDirIterator it(src, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = path.mid(src.size());
        const QString from = rel.section(u'/', 0, 0);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        int n = 0;
        while (!f.atEnd()) {
            ++n;
            const auto m = re.match(QString::fromUtf8(f.readLine()));
            if (!m.hasMatch())
                continue;
            const QString target = m.captured(1);
            // A bare name is a file beside this one (moc output, a local header).
            const QString to = target.contains(u'/') ? target.section(u'/', 0, 0) : from;
            const QString beside = rel.contains(u'/') ? rel.section(u'/', 0, -2) + u'/' + target : target;
            const QString resolved = target.contains(u'/') ? target : beside;
            out.append({rel, n, from, to, QFile::exists(src + resolved) ? resolved : QString()});
        }
    }
    return out;
}

}  // namespace

class TstIncludeRules : public QObject {
    Q_OBJECT
private slots:
    void everyFolderHasARule()
    {
        QString error;
        const Rules rules = ReadTable(&error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QStringList folders = QDir(SourceDir() + QStringLiteral("/src")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& folder : folders)
            QVERIFY2(rules.contains(folder), qPrintable(QStringLiteral("src/%1 has no row in the README's include table").arg(folder)));
    }

    void includesFollowTheTable()
    {
        QString error;
        const Rules rules = ReadTable(&error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QStringList broken;
        for (const Include& inc : ReadIncludes()) {
            if (!rules.value(inc.from).contains(inc.to))
                broken << QStringLiteral("src/%1:%2 includes %3/, which %4/ may not").arg(inc.file).arg(inc.line).arg(inc.to, inc.from);
        }
        QVERIFY2(broken.isEmpty(), qPrintable(broken.join(u'\n')));
    }

    void noCircleBetweenFolders()
    {
        Graph graph;
        for (const Include& inc : ReadIncludes()) {
            if (inc.from == inc.to)
                continue;
            graph.edges[inc.from].insert(inc.to);
            graph.where.insert({inc.from, inc.to}, QStringLiteral("src/%1:%2").arg(inc.file).arg(inc.line));
        }
        const QString circle = graph.Circle();
        QVERIFY2(circle.isEmpty(), qPrintable(QStringLiteral("circle between folders: ") + circle));
    }

    // A circle of files is one piece that cannot be understood, built or
    // tested a part at a time; an interface must not include what
    // implements it.
    void noCircleBetweenFiles()
    {
        Graph graph;
        for (const Include& inc : ReadIncludes()) {
            const QString from = UnitOf(inc.file), to = UnitOf(inc.target);
            if (inc.target.isEmpty() || from == to)
                continue;
            graph.edges[from].insert(to);
            graph.where.insert({from, to}, QStringLiteral("src/%1:%2").arg(inc.file).arg(inc.line));
        }
        const QString circle = graph.Circle();
        QVERIFY2(circle.isEmpty(), qPrintable(QStringLiteral("circle between files: ") + circle));
    }

private:
    struct Graph {
        QMap<QString, QSet<QString>> edges;
        QMap<QPair<QString, QString>, QString> where; // an include line for each edge

        // The first circle met, step by step with the line of each, or empty.
        QString Circle() const
        {
            // Depth-first search; a node met again on the current path closes a circle.
            QStringList path;
            QSet<QString> done;
            QString circle;
            std::function<void(const QString&)> visit = [&](const QString& f) {
                if (!circle.isEmpty() || done.contains(f))
                    return;
                const qsizetype at = path.indexOf(f);
                if (at >= 0) {
                    QStringList steps;
                    for (qsizetype i = at; i < path.size(); ++i) {
                        const QString next = i + 1 < path.size() ? path[i + 1] : f;
                        steps << QStringLiteral("%1 -> %2 (%3)").arg(path[i], next, where.value({path[i], next}));
                    }
                    circle = steps.join(QStringLiteral("; "));
                    return;
                }
                path << f;
                for (const QString& to : edges.value(f))
                    visit(to);
                path.removeLast();
                done.insert(f);
            };
            for (const QString& f : edges.keys())
                visit(f);
            return circle;
        }
    };
};

QTEST_GUILESS_MAIN(TstIncludeRules)
#include "tst_includerules.moc"
