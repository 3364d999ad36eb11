// The program around the windows: window creation and the command line.
#include "application.h"

#include <QCheckBox>
#include <QApplication>
#include <QCommandLineParser>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstring>

#include "about_window.h"
#include "background_window.h"
#include "converter_window.h"
#include "display_settings_window.h"
#include "strativa_version.h"
#include "template_window.h"

std::unique_ptr<TFORM1> create_windows(Dialogs& dialogs, EngineLauncher* engine, QSize screen) {
  auto form1 = std::make_unique<TFORM1>(dialogs, engine, screen);
  auto* form2 = new TForm2(*form1, form1.get());
  auto* form3 = new TForm3(*form1, form1.get());
  auto* form4 = new TForm4(*form1, form1.get());
  auto* form5 = new TForm5(*form1, form1.get());
  auto* form6 = new TForm6(*form1, form1.get());
  form1->set_windows(form2, form3, form4, form5, form6);
  return form1;
}

namespace {

// The options of strativa, for the full start and for the answers on the terminal alike.
struct CommandLine {
  QCommandLineParser parser;
  const QCommandLineOption version{QStringList{"v", "version"},
                                   "Displays version information."};
  const QCommandLineOption screenshot{
      "screenshot",
      "Render the main window after start-up (and after the calculation, with --run) to "
      "FILE.png and exit.",
      "FILE.png"};
  const QCommandLineOption difference{
      "difference", "Show the difference between the pattern and the first displayed fit."};
  const QCommandLineOption run_at_start{
      "run", "Run the calculation on zerulan.dat once the pattern is shown, as \"Run "
             "calculation\" does."};

  CommandLine() {
    parser.setApplicationDescription(
        "Compares measured X-ray powder patterns of layered materials with patterns "
        "calculated by the engine zerulan.");
    parser.addHelpOption();
    // Its own version option: Qt's would print the window title instead of the name.
    parser.addOption(version);
    parser.addOption(screenshot);
    parser.addOption(run_at_start);
    parser.addOption(difference);
    parser.addPositionalArgument("PATTERN-FILE", "Measured pattern to open (.xy, .txt, .uxd, or an instrument file such as .raw, .xrdml).",
                                 "[PATTERN-FILE]");
  }

  // Prints the version and returns true when it was asked for.
  bool answer_version() const {
    if (!parser.isSet(version)) return false;
    std::printf("strativa %s\n", kStrativaVersion);
    std::fflush(stdout);
    return true;
  }
};

bool asks_for_text(const char* arg) {
  for (const char* option : {"-h", "-?", "--help", "--help-all", "-v", "--version"})
    if (std::strcmp(arg, option) == 0) return true;
  return false;
}

}  // namespace

std::optional<int> answer_on_terminal(int argc, char** argv) {
  bool asked = false;
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
    asked = asked || asks_for_text(argv[i]);
  if (!asked) return std::nullopt;
  QCoreApplication app(argc, argv);
  CommandLine command_line;
  // Qt's window-system options (-platform ...) are unknown here: such command lines, and
  // mistakes, are left to the full start.
  if (!command_line.parser.parse(app.arguments())) return std::nullopt;
  if (command_line.answer_version()) return 0;
  command_line.parser.process(app);  // --help and --help-all end the program here
  return std::nullopt;  // the option was the value of another one
}

int run_strativa(QApplication& app, EngineLauncher* engine) {
  // The application's title; message boxes without a title of their own show it.
  QApplication::setApplicationName("XRD pattern Calculator");
  QApplication::setApplicationVersion(kStrativaVersion);
  // Lets the desktop match the window to the installed desktop entry and its icon.
  QGuiApplication::setDesktopFileName("strativa");

  CommandLine command_line;
  QCommandLineParser& parser = command_line.parser;
  const QCommandLineOption& screenshot = command_line.screenshot;
  const QCommandLineOption& run_at_start = command_line.run_at_start;
  parser.process(app);
  if (command_line.answer_version()) return 0;
  const QStringList files = parser.positionalArguments();
  if (files.size() > 1) {
    std::fprintf(stderr, "strativa: one pattern file at most\n");
    return 2;
  }
  // The button it stands for is only there once a pattern is shown.
  if (parser.isSet(run_at_start) && files.isEmpty()) {
    std::fprintf(stderr, "strativa: --run needs a pattern file\n");
    return 2;
  }

  const bool headless = parser.isSet(screenshot);
  QtDialogs qt_dialogs;
  HeadlessDialogs headless_dialogs;
  Dialogs& dialogs = headless ? static_cast<Dialogs&>(headless_dialogs) : qt_dialogs;

  QSize screen = QGuiApplication::primaryScreen()->size();
  // Without any display, picture the window as on the largest screen it is laid out for.
  if (headless && QGuiApplication::platformName() == "offscreen")
    screen = QSize(kMaxScreenWidth, kMaxScreenHeight);

  const auto form1 = create_windows(dialogs, engine, screen);
  form1->show();
  if (parser.isSet(command_line.difference)) form1->Show_difference->setChecked(true);
  if (!files.isEmpty()) form1->open_at_start(files.first());
  bool run_failed = false;
  if (parser.isSet(run_at_start)) {
    const int fits_before = form1->NBRE_FITS;
    form1->Button1Click();
    run_failed = form1->NBRE_FITS == fits_before;
  }

  if (headless) {
    QApplication::processEvents();
    const QString file_name = parser.value(screenshot);
    if (!form1->grab().save(file_name, "PNG")) {
      std::fprintf(stderr, "strativa: could not write %s\n", qPrintable(file_name));
      return 1;
    }
    return run_failed ? 1 : 0;
  }
  return app.exec();
}
