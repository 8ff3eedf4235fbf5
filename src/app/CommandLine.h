#pragma once
// The program's command line, read before the application object exists, so
// that --help and --version answer without a display.
//
// Contract:
// - Parse(arguments) takes the arguments after the program name. The
//   options it knows (the window's Options() by default, or the log mode's
//   LogOptions()) are taken as "--name", "--name=VALUE", "--name VALUE" or
//   their one-letter form. For the window, Qt's own options ("-platform
//   NAME", "-style=NAME", "--reverse", ...) are accepted with their values
//   and left in place for QApplication; an argument that is no option
//   names a capture file for the window (Files()).
// - Anything else (an unknown option, a missing or unwanted value, in the
//   log mode an argument that is not an option) makes Parse return false, with a
//   one-line message in Error(); an option of the log mode given to the
//   window is named as one that needs --log.
// - Usage() and LogUsage() are the texts of --help and --log --help; each
//   lists every option of its list.
#include <QChar>
#include <QMap>
#include <QString>
#include <QStringList>
#include <vector>

struct TOptionSpec {
  QString Name;  // without the leading "--"
  QChar Short;  // a letter, or null for none
  QString ValueName;  // empty: the option takes no value
  QString Description;
};

class TCommandLine {
public:
  // The window's options: one added here is parsed and listed in --help.
  static const std::vector<TOptionSpec>& Options();
  // The options of `wendle --log`: likewise for --log --help.
  static const std::vector<TOptionSpec>& LogOptions();

  TCommandLine() = default;
  // `qtOptions`: whether Qt's own options are accepted.
  TCommandLine(const std::vector<TOptionSpec>& options, bool qtOptions) : FOptions(&options), FQtOptions(qtOptions) {}

  bool Parse(const QStringList& arguments);
  bool IsSet(const QString& name) const { return FValues.contains(name); }
  // The value given last; Values() has each, in order.
  QString Value(const QString& name) const
  {
    const QStringList values = FValues.value(name);
    return values.isEmpty() ? QString() : values.last();
  }
  QStringList Values(const QString& name) const { return FValues.value(name); }
  // The window's arguments that are no options: saved captures to open.
  QStringList Files() const { return FFiles; }
  QString Error() const { return FError; }

  static QString Usage();
  static QString LogUsage();
  static QString VersionText();

private:
  bool Fail(const QString& message);
  const TOptionSpec* FindLong(const QString& name) const;
  const TOptionSpec* FindShort(QChar letter) const;

  const std::vector<TOptionSpec>* FOptions = &Options();
  bool FQtOptions = true;
  QMap<QString, QStringList> FValues;
  QStringList FFiles;
  QString FError;
};
