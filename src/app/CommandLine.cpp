/*
 * Turns the argument list into option values, capture file names or a one-line error, and builds
 * the help texts from the same option tables. Parse drops earlier results, then tries each
 * argument as a file name, an option of its own table and lastly one of Qt's, stopping at the
 * first failure. The tables are built once and never change, so pointers into them stay valid, and
 * the address of a table also tells which mode is being parsed. Messages are translated when they
 * are made, so a translator has to be installed before the call that makes them.
 */
#include "CommandLine.h"
#include "BuildSettings.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

// Options that QGuiApplication, QApplication and their platform plugins read
// (and remove) themselves; those in the first list take a value.
const QStringList& QtOptionsWithValue()
{
  // Names stand without dashes, as Parse compares them after stripping those and any "=value". An
  // option listed among the flags instead would leave its value behind to be read as a capture
  // file.
  static const QStringList options{
      QStringLiteral("platform"),
      QStringLiteral("platformpluginpath"),
      QStringLiteral("platformtheme"),
      QStringLiteral("plugin"),
      QStringLiteral("qwindowgeometry"),
      QStringLiteral("geometry"),
      QStringLiteral("qwindowicon"),
      QStringLiteral("icon"),
      QStringLiteral("qwindowtitle"),
      QStringLiteral("title"),
      QStringLiteral("session"),
      QStringLiteral("display"),
      QStringLiteral("name"),
      QStringLiteral("style"),
      QStringLiteral("stylesheet"),
      QStringLiteral("qmljsdebugger"),
      QStringLiteral("visual"),
  };
  return options;
}

// Qt options that stand alone. Parse matches them only without "=", so "-sync" passes and
// "-sync=1" is refused as unknown.
const QStringList& QtFlags()
{
  static const QStringList options{QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                   QStringLiteral("nograb"),  QStringLiteral("dograb"),
                                   QStringLiteral("sync"),    QStringLiteral("testability")};
  return options;
}

// Descriptions are stored as source text and looked up here, so each call gives them in the
// language installed at that moment.
QString OptionLines(const std::vector<TOptionSpec>& options)
{
  QString text;
  for (const TOptionSpec& o : options) {
    // Six spaces are as wide as "  -h, ", which keeps the long names in one column.
    QString left = o.Short.isNull() ? QStringLiteral("      ") : QStringLiteral("  -%1, ").arg(o.Short);
    left += QStringLiteral("--") + o.Name;
    if (!o.ValueName.isEmpty())
      left += u'=' + o.ValueName;
    // Padding never cuts: "      --schema=NAME" is 19 characters and is filled to 25, while a
    // longer entry would only push its own description to the right.
    text += left.leftJustified(25) + u' '
        + QCoreApplication::translate("CommandLine", o.Description.toUtf8().constData()) + u'\n';
  }
  return text;
}

const TOptionSpec* Find(const std::vector<TOptionSpec>& options, const QString& name)
{
  const auto it = std::find_if(options.begin(), options.end(), [&](const TOptionSpec& o) { return o.Name == name; });
  return it == options.end() ? nullptr : &*it;
}

}  // namespace

// QT_TRANSLATE_NOOP marks a text for translation but leaves it as it is. Translating here would
// fix the language at the first call, which comes with the first default-built TCommandLine,
// before any translator is installed.
const std::vector<TOptionSpec>& TCommandLine::Options()
{
  static const std::vector<TOptionSpec> options{
      {QStringLiteral("help"), u'h', {}, QStringLiteral(QT_TRANSLATE_NOOP("CommandLine", "Show this help and exit."))},
      {QStringLiteral("version"),
       QChar(),
       {},
       QStringLiteral(QT_TRANSLATE_NOOP("CommandLine", "Show the version and exit."))},
      // Handed to wendle-log before parsing; listed here for --help.
      {QStringLiteral("log"),
       QChar(),
       {},
       QStringLiteral(QT_TRANSLATE_NOOP("CommandLine", "Print events as lines, without a window (--log --help)."))},
  };
  return options;
}

// "log" has an entry because the hand-over in main leaves --log among the arguments, and a parse
// with this table has to accept it.
const std::vector<TOptionSpec>& TCommandLine::LogOptions()
{
  static const std::vector<TOptionSpec> options{
      {QStringLiteral("log"),
       QChar(),
       {},
       QStringLiteral(QT_TRANSLATE_NOOP("CommandLine", "Run without a display, writing to standard output."))},
      {QStringLiteral("json"),
       QChar(),
       {},
       QStringLiteral(
           QT_TRANSLATE_NOOP("CommandLine", "One JSON object per line, with the fields of the CSV export."))},
      {QStringLiteral("schema"), QChar(), QStringLiteral("NAME"),
       QStringLiteral(QT_TRANSLATE_NOOP(
           "CommandLine", "The JSON fields' names: wendle (the default) or ecs (Elastic Common Schema)."))},
      {QStringLiteral("placement"),
       QChar(),
       {},
       QStringLiteral(QT_TRANSLATE_NOOP(
           "CommandLine", "Also read each program's working directory and unit (always with --schema ecs)."))},
      {QStringLiteral("kinds"), QChar(), QStringLiteral("LIST"),
       QStringLiteral(
           QT_TRANSLATE_NOOP("CommandLine", "Kinds to write, comma-separated (default: started,stopped,accessed)."))},
      {QStringLiteral("hide-normal"),
       QChar(),
       {},
       QStringLiteral(QT_TRANSLATE_NOOP("CommandLine", "Leave out the processes of the normal-process list."))},
      {QStringLiteral("help"), u'h', {}, QStringLiteral(QT_TRANSLATE_NOOP("CommandLine", "Show this help and exit."))},
  };
  return options;
}

const TOptionSpec* TCommandLine::FindLong(const QString& name) const
{
  return Find(*FOptions, name);
}

// Options without a letter hold a null QChar; they are passed over so that a null letter cannot
// match one.
const TOptionSpec* TCommandLine::FindShort(QChar letter) const
{
  const auto it = std::find_if(FOptions->begin(), FOptions->end(),
                               [&](const TOptionSpec& o) { return !o.Short.isNull() && o.Short == letter; });
  return it == FOptions->end() ? nullptr : &*it;
}

// Returns false so that Parse can store the message and leave in one statement. Values and files
// read before the failure stay set.
bool TCommandLine::Fail(const QString& message)
{
  FError = message;
  return false;
}

// Clearing first lets one object parse twice: main does so to get the error again once
// translations are installed.
bool TCommandLine::Parse(const QStringList& arguments)
{
  FValues.clear();
  FError.clear();
  FFiles.clear();
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    // The window opens saved captures named among its options.
    if (FQtOptions && !arg.isEmpty() && !arg.startsWith(u'-')) {
      FFiles << arg;
      continue;
    }
    // Also refuses an empty argument and a lone "-", in either mode.
    if (arg.size() < 2 || !arg.startsWith(u'-'))
      return Fail(QCoreApplication::translate("CommandLine", "unexpected argument '%1'").arg(arg));

    // Wendle's own: --name, --name=VALUE, --name VALUE, -x.
    const TOptionSpec* own = nullptr;
    QString inlineValue;
    bool hasInlineValue = false;
    if (arg.startsWith(QStringLiteral("--"))) {
      const qsizetype eq = arg.indexOf(u'=');
      // For "--schema=ecs" eq is 8, so mid(2, 6) gives "schema"; without "=", a length of -1 takes
      // everything after the dashes.
      own = FindLong(arg.mid(2, eq < 0 ? -1 : eq - 2));
      if (own && eq >= 0) {
        inlineValue = arg.mid(eq + 1);
        // Kept apart from the value because "--schema=" gives an empty one, which still counts as
        // given and must not make the next argument its value.
        hasInlineValue = true;
      }
    } else if (arg.size() == 2) {
      // Only a dash and a single letter get here; letters run together, as in "-hx", are not
      // split.
      own = FindShort(arg[1]);
    }
    if (own) {
      if (own->ValueName.isEmpty()) {
        if (hasInlineValue)
          return Fail(QCoreApplication::translate("CommandLine", "option '--%1' takes no value").arg(own->Name));
        // The empty list makes IsSet true while Value stays empty; repeating the option changes
        // nothing.
        FValues.insert(own->Name, {});
      } else if (hasInlineValue) {
        FValues[own->Name] << inlineValue;
      } else if (i + 1 < arguments.size()) {
        // The next argument is the value whatever it looks like, even with a leading dash, and the
        // increment keeps it from being read again as an argument.
        FValues[own->Name] << arguments[++i];
      } else {
        return Fail(QCoreApplication::translate("CommandLine", "option '--%1' needs a value").arg(own->Name));
      }
      continue;
    }

    // Reduces "-style=Fusion" and "--style=Fusion" alike to "style"; eq is kept to tell whether a
    // value was attached.
    QString name = arg.mid(arg.startsWith(QStringLiteral("--")) ? 2 : 1);
    const qsizetype eq = name.indexOf(u'=');
    if (eq >= 0)
      name.truncate(eq);
    // Has to come before the unknown-option answers, so that "--json" given to the window is told
    // what it lacks. Names in both tables, such as "help", were already handled above.
    if (arg.startsWith(QStringLiteral("--")) && FOptions != &LogOptions() && Find(LogOptions(), name))
      return Fail(QCoreApplication::translate("CommandLine", "option '--%1' needs --log").arg(name));
    if (!FQtOptions)
      return Fail(QCoreApplication::translate("CommandLine", "unknown option '%1'").arg(arg));

    // Qt's own, with one dash or two; its values as Qt takes them.
    if (QtFlags().contains(name) && eq < 0)
      continue;
    // Nothing is stored for Qt's options. An attached value is part of this argument; a separate
    // one, as in "-style Fusion", is stepped over so that "Fusion" is not taken for a capture
    // file.
    if (QtOptionsWithValue().contains(name)) {
      if (eq >= 0)
        continue;
      if (i + 1 >= arguments.size())
        return Fail(QCoreApplication::translate("CommandLine", "option '%1' needs a value").arg(arg));
      ++i;
      continue;
    }
    return Fail(QCoreApplication::translate("CommandLine", "unknown option '%1'").arg(arg));
  }
  return true;
}

// Only the option list comes from the table; the usage lines and the sample of Qt's options are
// fixed text to keep in step by hand.
QString TCommandLine::Usage()
{
  QString text = QCoreApplication::translate("CommandLine",
                                             "Usage: wendle [OPTION]... [QT OPTION]... [CAPTURE.jsonl]...\n"
                                             "Lists every process that starts, stops or is accessed, as it happens.\n"
                                             "A capture saved as JSON Lines (or written by --log --json) opens "
                                             "read-only.\n"
                                             "\n"
                                             "Options:\n");
  text += OptionLines(Options());
  text += QCoreApplication::translate("CommandLine",
                                      "\n"
                                      "Qt's options are accepted too, among them:\n"
                                      "  -platform NAME          Window system: xcb, wayland or offscreen.\n"
                                      "  -display DISPLAY        The X display to open the window on.\n"
                                      "  -style STYLE            The widget style, for example Fusion.\n"
                                      "\n"
                                      "More in the manual pages wendle(1) and wendle-proc-helper(8).\n");
  return text;
}

QString TCommandLine::LogUsage()
{
  return QCoreApplication::translate("CommandLine",
                                     "Usage: wendle --log [OPTION]...\n"
                                     "Writes every process started, stopped or accessed as a line, without a display.\n"
                                     "\n"
                                     "Options:\n")
      + OptionLines(LogOptions())
      + QCoreApplication::translate("CommandLine", "\nMore in the manual page wendle(1).\n");
}

// The macros are joined to the text at compile time, so both must expand to string literals. This
// text is not translated, so it needs no application object or translator.
QString TCommandLine::VersionText()
{
  return QStringLiteral("wendle " WENDLE_VERSION "\n" WENDLE_COPYRIGHT "\n");
}
