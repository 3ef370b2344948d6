#include "tools/flash_cli/cli_arguments.h"

#include <QCommandLineParser>
#include <QFile>

namespace tamrisk::cli {
namespace {

using ToBytes = std::string (*)(const QString&);

// About 24 days: what a timer's milliseconds hold.
constexpr int kMaxWaitSeconds = 2000000;

// The parser's complaint in the words of the program's other refusals.
QString ParserError(const QCommandLineParser& parser, const QStringList& args) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        const QString& name = unknown.first();
        return "unknown option: " + QString(name.size() == 1 ? "-" : "--") + name;
    }
    // "Missing value after '--in'.", "Unexpected value after '--list=3'."
    const QString text = parser.errorText();
    const qsizetype open = text.indexOf('\''), close = text.lastIndexOf('\'');
    const QString option = open >= 0 && close > open ? text.mid(open + 1, close - open - 1) : text;
    if (text.startsWith("Missing value")) return "option needs a value: " + option;
    if (text.startsWith("Unexpected value")) {
        for (const QString& arg : args) {
            if (arg.startsWith(option + "=")) return "option takes no value: " + arg;
        }
        return "option takes no value: " + option;
    }
    return text;
}

// `bytes` turns a text of `args` back into what the command line held.
CliArguments Parse(const QStringList& args, ToBytes bytes) {
    CliArguments result;
    auto fail = [&](const QString& text) {
        result = CliArguments{};
        result.action = CliArguments::Action::Error;
        result.error = bytes(text);
        return result;
    };

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption list("list");
    const QCommandLineOption info("info", {}, "FILE");
    const QCommandLineOption in("in", {}, "PORT");
    const QCommandLineOption out("out", {}, "PORT");
    const QCommandLineOption retries("retries", {}, "N");
    const QCommandLineOption trace("trace", {}, "FILE");
    const QCommandLineOption probe("probe");
    const QCommandLineOption wait("wait", {}, "SECONDS");
    const QCommandLineOption json("json");
    const QCommandLineOption verbose("verbose");
    const QCommandLineOption help(QStringList{"help", "h"});
    const QCommandLineOption version("version");
    parser.addOptions(
        {list, info, probe, in, out, retries, trace, wait, json, verbose, help, version});
    // --wait's value is optional, which the parser does not know: alone it
    // stands for an empty value, for ever.
    QStringList given = args;
    for (QString& arg : given) {
        if (arg == "--wait" || arg == "-wait") arg = "--wait=";
    }
    if (!parser.parse(given)) return fail(ParserError(parser, given));

    if (parser.isSet(help)) {
        result.action = CliArguments::Action::Help;
        return result;
    }
    if (parser.isSet(version)) {
        result.action = CliArguments::Action::Version;
        return result;
    }
    for (const QCommandLineOption* o : {&info, &in, &out, &retries, &trace, &wait}) {
        if (parser.values(*o).size() > 1) {
            return fail("--" + o->names().first() + " given more than once");
        }
    }
    const QStringList files = parser.positionalArguments();
    const bool flashOptions = parser.isSet(in) || parser.isSet(out) || parser.isSet(retries) ||
                              parser.isSet(json) || parser.isSet(verbose) || parser.isSet(wait);
    result.tracePath = bytes(parser.value(trace));
    if (parser.isSet(trace) && result.tracePath.empty()) return fail("--trace needs a file name");

    if (parser.isSet(list)) {
        if (parser.isSet(info) || parser.isSet(probe) || flashOptions || !files.isEmpty()) {
            return fail("--list takes no file and no other option");
        }
        result.action = CliArguments::Action::List;
        return result;
    }
    if (parser.isSet(info)) {
        if (parser.isSet(probe) || flashOptions || !files.isEmpty()) {
            return fail("--info takes one file and no other option");
        }
        result.action = CliArguments::Action::Info;
        result.file = bytes(parser.value(info));
        return result;
    }
    if (parser.isSet(probe)) {
        // Nothing is asked at a prompt, so there is nothing to retry.
        if (parser.isSet(retries)) return fail("--probe takes no --retries");
        result.action = CliArguments::Action::Probe;
    } else if (files.isEmpty()) {
        return fail("no firmware file given");
    }
    if (files.size() > 1) return fail("more than one firmware file given: " + files.join(' '));
    if (!files.isEmpty()) result.file = bytes(files.first());
    if (parser.isSet(retries)) {
        bool ok = false;
        const int n = parser.value(retries).toInt(&ok);
        if (!ok || n < 0 || n > 1000) {
            return fail("--retries: not a number from 0 to 1000: " + parser.value(retries));
        }
        result.retries = n;
    }
    if (parser.isSet(json) && parser.isSet(verbose)) {
        return fail("--json and --verbose exclude each other");
    }
    if (parser.isSet(wait)) {
        result.wait = true;
        const QString value = parser.value(wait);
        if (!value.isEmpty()) {
            bool ok = false;
            const int n = value.toInt(&ok);
            if (!ok || n < 0 || n > kMaxWaitSeconds) {
                return fail("--wait: not a number of seconds from 0 to " +
                            QString::number(kMaxWaitSeconds) + ": " + value);
            }
            result.waitSeconds = n;
        }
    }
    result.json = parser.isSet(json);
    result.verbose = parser.isSet(verbose);
    result.inGiven = parser.isSet(in);
    result.outGiven = parser.isSet(out);
    result.inPort = bytes(parser.value(in));
    result.outPort = bytes(parser.value(out));
    return result;
}

}  // namespace

CliArguments ParseCliArguments(const QStringList& args) {
    return Parse(args, [](const QString& text) { return QFile::encodeName(text).toStdString(); });
}

CliArguments ParseCliArguments(const std::vector<std::string>& argv) {
    // Latin-1 maps every byte to one character and back: bytes that are not
    // text in any encoding (a file name from another system) survive the
    // parser, whose option names are plain ASCII either way.
    QStringList args;
    for (const std::string& arg : argv) {
        args.append(QString::fromLatin1(arg.data(), static_cast<qsizetype>(arg.size())));
    }
    return Parse(args, [](const QString& text) { return text.toLatin1().toStdString(); });
}

std::string CliUsage() {
    return "Usage: tamrisk-flash-cli [--in PORT] [--out PORT] [--wait[=SECONDS]] [--retries N]\n"
           "                         [--trace FILE] [--json | --verbose] FILE\n"
           "       tamrisk-flash-cli --probe [--in PORT] [--out PORT] [--wait[=SECONDS]] [--json]\n"
           "                         [FILE]\n"
           "       tamrisk-flash-cli --list [--trace FILE]\n"
           "       tamrisk-flash-cli --info FILE [--trace FILE]\n"
           "Writes a firmware file (.vtf, .vtr, .vte) into a Tamrisk device over MIDI.\n"
           "\n"
           "  --list         list the MIDI services with their state, then the input and\n"
           "                 output ports with their device numbers; the default choice of\n"
           "                 each is marked\n"
           "  --info FILE    show the file's kind, InitCommand, CircuitType, size and blocks\n"
           "  --probe        ask the device for its product information only and show its\n"
           "                 circuit types; with FILE, whether the download would accept\n"
           "                 the device (exit 0 it would, 3 not, 4 no reply)\n"
           "  --in PORT      the input port (device to computer): a device number, or a part\n"
           "                 of one port's name in any letter case; default as --list marks\n"
           "  --out PORT     the output port (computer to device), likewise\n"
           "  --wait[=SECONDS]\n"
           "                 when a port is not there yet, wait for it to appear, for\n"
           "                 SECONDS at most (default: for ever), then exit 1\n"
           "  --retries N    without a terminal, answer the time-out prompt with Retry N\n"
           "                 times in all before Cancel (default 0)\n"
           "  --trace FILE   write the diagnostic trace to FILE (- for standard error)\n"
           "  --json         one JSON object per line on standard output for each event,\n"
           "                 in place of the text; the time-out prompt answers as without\n"
           "                 a terminal\n"
           "  --verbose      without a terminal, print every status text (by default at\n"
           "                 most one a second, and always the last)\n"
           "  --help         show this help\n"
           "  --version      show the version\n"
           "\n"
           "Exit status: 0 download complete; 1 the file or a port could not be used;\n"
           "2 wrong usage or no such port; 3 the device reports another circuit type;\n"
           "4 cancelled or timed out; 5 a send or an input buffer failed during the download.\n"
           "tamrisk-flash-cli(1) tells each in full.\n";
}

}  // namespace tamrisk::cli
