// The program around the windows: window creation and the command line.
#include "application.h"

#include <QCheckBox>
#include <QApplication>
#include <QCommandLineParser>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "about_window.h"
#include "accessibility.h"
#include "background_window.h"
#include "converter_window.h"
#include "display_settings_window.h"
#include "strativa_version.h"
#include "template_window.h"

std::unique_ptr<MainWindow> create_windows(Dialogs& dialogs, EngineLauncher* engine, QSize screen) {
  install_window_accessibility();
  auto form1 = std::make_unique<MainWindow>(dialogs, engine, screen);
  auto* form2 = new DisplaySettingsWindow(
      dialogs, [main = form1.get()]() -> Settings { return *main; }, form1.get());
  auto* form3 = new BackgroundWindow(
      dialogs, [main = form1.get()]() -> const MeasuredData& { return *main; },
      QSize(form1->SCREEN_WIDTH, form1->SCREEN_HEIGHT), form1.get());
  auto* form4 = new ConverterWindow(dialogs, QSize(form1->SCREEN_WIDTH, form1->SCREEN_HEIGHT), form1.get());
  auto* form5 = new TemplateWindow(dialogs, *form1, form1.get());
  auto* form6 = new AboutWindow(form1.get());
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
    parser.addPositionalArgument("FILE", "Measured pattern to open (.xy, .txt, .uxd, or an instrument file such as .raw, .xrdml), or a project archive (.enc).",
                                 "[FILE]");
  }

  // Prints the version and returns true when it was asked for.
  bool answer_version() const {
    if (!parser.isSet(version)) return false;
    std::printf("strativa %s\n", kStrativaVersion);
    std::fflush(stdout);
    return true;
  }
};

// Qt's own options of a windowed program, with and without a value: the full start takes
// them, so the check on the terminal lets them through.
void add_window_system_options(QCommandLineParser& parser) {
  for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                           "qwindowicon", "qwindowtitle", "display", "geometry", "style", "stylesheet",
                           "session", "fontengine", "dialogs"}) {
    QCommandLineOption option(name, QString(), "value");
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
    QCommandLineOption option(name);
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
}

}  // namespace

void choose_platform(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") || std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"))
    return;
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
    if (std::strcmp(argv[i], "--screenshot") == 0 || std::strncmp(argv[i], "--screenshot=", 13) == 0) {
      // A picture needs no screen: without a display Qt would abort instead.
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      return;
    }
}

std::optional<int> answer_on_terminal(int argc, char** argv) {
  // Answered before any window-system connection, so a mistake, --help or --version needs
  // no display.
  QCoreApplication app(argc, argv);
  CommandLine command_line;
  QCommandLineParser& parser = command_line.parser;
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  add_window_system_options(parser);
  if (!parser.parse(app.arguments())) {
    std::fprintf(stderr, "strativa: %s\n", qPrintable(parser.errorText()));
    return 2;
  }
  if (command_line.answer_version()) return 0;
  if (parser.isSet("help") || parser.isSet("help-all")) parser.process(app);  // ends here
  if (parser.positionalArguments().size() > 1) {
    std::fprintf(stderr, "strativa: one pattern file at most\n");
    return 2;
  }
  if (parser.isSet(command_line.run_at_start) && parser.positionalArguments().isEmpty()) {
    std::fprintf(stderr, "strativa: --run needs a pattern file\n");
    return 2;
  }
  return std::nullopt;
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
  // Our own handling of mistakes: the program's name in the message and the status of a
  // bad command line, as the other programs give.
  if (!parser.parse(app.arguments())) {
    std::fprintf(stderr, "strativa: %s\n", qPrintable(parser.errorText()));
    return 2;
  }
  if (parser.isSet("help")) parser.showHelp(0);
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
  const bool opened = files.isEmpty() || form1->open_at_start(files.first());
  // The reason was told; a picture of a window without its pattern, or a calculation
  // stored beside nothing, is not what was asked for.
  if (!opened && headless) return 1;
  bool run_failed = false;
  if (parser.isSet(run_at_start) && opened) {
    const int fits_before = form1->NBRE_FITS;
    form1->run_calculation();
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
