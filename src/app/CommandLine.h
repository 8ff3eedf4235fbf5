#pragma once
// The program's command line, read before the application object exists, so
// that --help and --version answer without a display.
//
// Contract:
// - Parse(arguments) takes the arguments after the program name. Wendle's
//   own options are those of Options(), as "--name", "--name=VALUE",
//   "--name VALUE" or their one-letter form. Qt's own options ("-platform
//   NAME", "-style=NAME", "--reverse", ...) are accepted with their values
//   and left in place for QApplication.
// - Anything else (an unknown option, a missing or unwanted value, an
//   argument that is not an option) makes Parse return false, with a
//   one-line message in Error().
// - Usage() is the text of --help; it lists every option of Options().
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
  // Wendle's own options: one added here is parsed and listed in --help.
  static const std::vector<TOptionSpec>& Options();

  bool Parse(const QStringList& arguments);
  bool IsSet(const QString& name) const { return FValues.contains(name); }
  QString Value(const QString& name) const { return FValues.value(name); }
  QString Error() const { return FError; }

  static QString Usage();
  static QString VersionText();

private:
  bool Fail(const QString& message);

  QMap<QString, QString> FValues;
  QString FError;
};
