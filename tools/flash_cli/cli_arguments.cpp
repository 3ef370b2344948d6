#include "tools/flash_cli/cli_arguments.h"

#include <QCommandLineParser>

namespace tamrisk::cli {

CliArguments ParseCliArguments(const QStringList& args) {
    CliArguments result;
    auto fail = [&](const QString& text) {
        result = CliArguments{};
        result.action = CliArguments::Action::Error;
        result.error = text.toStdString();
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
    const QCommandLineOption help(QStringList{"help", "h"});
    const QCommandLineOption version("version");
    parser.addOptions({list, info, in, out, retries, trace, help, version});
    if (!parser.parse(args)) return fail(parser.errorText());

    if (parser.isSet(help)) {
        result.action = CliArguments::Action::Help;
        return result;
    }
    if (parser.isSet(version)) {
        result.action = CliArguments::Action::Version;
        return result;
    }
    for (const QCommandLineOption* o : {&info, &in, &out, &retries, &trace}) {
        if (parser.values(*o).size() > 1) {
            return fail("--" + o->names().first() + " given more than once");
        }
    }
    const QStringList files = parser.positionalArguments();
    const bool flashOptions = parser.isSet(in) || parser.isSet(out) || parser.isSet(retries);
    result.tracePath = parser.value(trace).toStdString();
    if (parser.isSet(trace) && result.tracePath.empty()) return fail("--trace needs a file name");

    if (parser.isSet(list)) {
        if (parser.isSet(info) || flashOptions || !files.isEmpty()) {
            return fail("--list takes no file and no other option");
        }
        result.action = CliArguments::Action::List;
        return result;
    }
    if (parser.isSet(info)) {
        if (flashOptions || !files.isEmpty()) return fail("--info takes one file and no other option");
        result.action = CliArguments::Action::Info;
        result.file = parser.value(info).toStdString();
        return result;
    }
    if (files.isEmpty()) return fail("no firmware file given");
    if (files.size() > 1) return fail("more than one firmware file given: " + files.join(' '));
    result.file = files.first().toStdString();
    if (parser.isSet(retries)) {
        bool ok = false;
        const int n = parser.value(retries).toInt(&ok);
        if (!ok || n < 0 || n > 1000) {
            return fail("--retries: not a number from 0 to 1000: " + parser.value(retries));
        }
        result.retries = n;
    }
    result.inGiven = parser.isSet(in);
    result.outGiven = parser.isSet(out);
    result.inPort = parser.value(in).toStdString();
    result.outPort = parser.value(out).toStdString();
    return result;
}

std::string CliUsage() {
    return "Usage: tamrisk-flash-cli [--in PORT] [--out PORT] [--retries N] [--trace FILE] FILE\n"
           "       tamrisk-flash-cli --list\n"
           "       tamrisk-flash-cli --info FILE\n"
           "Writes a firmware file (.vtf, .vtr, .vte) into a Tamrisk device over MIDI.\n"
           "\n"
           "  --list         list the MIDI input and output ports with their device numbers;\n"
           "                 the default choice of each is marked\n"
           "  --info FILE    show the file's kind, InitCommand, CircuitType, size and blocks\n"
           "  --in PORT      the input port (device to computer): a device number, or a part\n"
           "                 of one port's name in any letter case; default as --list marks\n"
           "  --out PORT     the output port (computer to device), likewise\n"
           "  --retries N    without a terminal, answer the time-out prompt with Retry N\n"
           "                 times in all before Cancel (default 0)\n"
           "  --trace FILE   write the diagnostic trace to FILE (- for standard error)\n"
           "  --help         show this help\n"
           "  --version      show the version\n"
           "\n"
           "Exit status: 0 download complete; 1 the file or a port could not be used;\n"
           "2 wrong usage or no such port; 3 the device reports another circuit type;\n"
           "4 cancelled or timed out; 5 a send or an input buffer failed during the download.\n";
}

}  // namespace tamrisk::cli
