/*
 * Turns the korvel-join command line into a ManifestRun::RejoinRequest and hands back its exit
 * status. Run() parses the options, answers help and version at once, then insists on exactly two
 * positional arguments before it starts the rejoin. Help goes to out, while usage errors go to err
 * and give status 2.
 */
#include "cut/JoinCommand.h"

#include "cut/ManifestRun.h"

#include <QCommandLineParser>
#include <QCoreApplication>

QString JoinCommand::HelpText()
{
    return QCoreApplication::translate("JoinCommand",
        "用法：korvel-join [选项] MANIFEST PICTURE\n"
        "把 korvel-cut --manifest 记下的文件拼回原图，写入 PICTURE：\n"
        "  .png  像素不变（PNG 文件给出原图的像素，JPEG 文件给出它们解码后的像素）\n"
        "  .jpg  JPEG 块不变（无损切出的 JPEG 文件拼回原图的块，不重新编码）\n"
        "拼回之前核对每个文件的 SHA-256，并检查它们拼满原图、没有空缺。\n"
        "PICTURE 只在完整写出后才出现；已存在时不替换，除非给出 --overwrite。\n\n"
        "选项：\n"
        "  --overwrite      替换已存在的 PICTURE\n"
        "  --source NAME    清单中有几张原图时，拼回名为 NAME 的那张\n"
        "  -h, --help       显示此帮助\n"
        "  --version        显示版本\n\n"
        "退出状态：0 已写出；1 文件与清单不符或无法拼回；2 用法错误或清单无法读取。\n");
}

int JoinCommand::Run(const QStringList& arguments, QTextStream& out, QTextStream& err, const std::atomic<bool>* cancel)
{
    QCommandLineParser parser;
    // With this mode "-overwrite" is read as --overwrite, not as a cluster of one-letter options;
    // -h still works.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption overwrite(QStringLiteral("overwrite"));
    const QCommandLineOption source(QStringLiteral("source"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption help(QStringList { QStringLiteral("h"), QStringLiteral("help") });
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOptions({ overwrite, source, help, version });
    const auto usage = [&](const QString& text) {
        err << "korvel-join: " << text << "\n"
            << QCoreApplication::translate("JoinCommand", "用 korvel-join --help 查看用法") << "\n"
            << Qt::flush;
        return 2;
    };
    // parse() only reports failure, where process() would print and exit by itself, so Run() keeps
    // control of the status. A bad option gives 2 even beside --help.
    if (!parser.parse(arguments))
        return usage(parser.errorText());
    if (parser.isSet(help)) {
        out << HelpText() << Qt::flush;
        return 0;
    }
    if (parser.isSet(version)) {
        out << "korvel-join 1.0\n" << Qt::flush;
        return 0;
    }
    // value() would quietly take the last of several names, so a repeated option is refused.
    if (parser.values(source).size() > 1)
        return usage(QCoreApplication::translate("JoinCommand", "--source 只能给一次"));
    const QStringList files = parser.positionalArguments();
    if (files.size() != 2)
        return usage(QCoreApplication::translate("JoinCommand", "需要两个参数：清单（manifest.json）和要写出的图片"));
    ManifestRun::RejoinRequest request;
    request.manifest = files[0];
    request.out = files[1];
    request.replace = parser.isSet(overwrite);
    // Empty when --source is absent, which Rejoin() reads as "the only source".
    request.source = parser.value(source);
    request.program = QStringLiteral("korvel-join");
    const int status = ManifestRun::Rejoin(request, err, cancel);
    // The flag is read after Rejoin() returns, so a stop requested by then replaces whatever
    // status came back.
    return cancel && cancel->load() ? Interrupted : status;
}
