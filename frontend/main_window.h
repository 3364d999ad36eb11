// MainWindow, the main window "Form1": the plot surface, the run button, the fit check
// boxes, the quick options and the combination box, with the main menu and the two
// context menus. Its state is MainState; its member functions live in files by topic.
#pragma once

#include <QMainWindow>
#include <QSize>
#include <QString>
#include <QStringList>

#include <QPointer>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>
#include <optional>
#include <set>
#include <string>

#include "dialogs.h"
#include "main_state.h"
#include "pattern_file.h"
#include "agreement.h"
#include "fit_history.h"
#include "mapped_fits.h"
#include "plot_zoom.h"
#include "peak_positions.h"
#include "plot_extras.h"
#include "window_services.h"

class QAction;
class QByteArray;
class QCheckBox;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QGroupBox;
class QLabel;
class QMenu;
class QPainter;
class QPushButton;
class QScrollArea;
class QStatusBar;
class QImage;
class QPlainTextEdit;
class EngineLauncher;
class PlotImage;
class DisplaySettingsWindow;
class BackgroundWindow;
class ConverterWindow;
class TemplateWindow;
class AboutWindow;
class InstrumentWindow;

// Drag data of a fit check box: the slot number as decimal text.
inline constexpr const char* kFitSlotMimeType = "application/x-strativa-fit-slot";

class MainWindow : public QMainWindow,
                   public MainState,
                   public ModelCommands,
                   public RefinementHost {
  Q_OBJECT

 public:
  // Builds the window and runs its start-up for a screen of `screen_size` pixels, in the
  // current working directory (where the settings file lives). `engine` may be null
  // when no engine is available.
  MainWindow(Dialogs& dialogs, EngineLauncher* engine, QSize screen_size,
         QWidget* parent = nullptr);
  ~MainWindow() override;

  // The windows shown on demand, created right after this one.
  void set_windows(DisplaySettingsWindow* form2, BackgroundWindow* form3, ConverterWindow* form4, TemplateWindow* form5, AboutWindow* form6);

  // Fit check box N (1..15), "CheckBox"N, and combination target N (1..4).
  QCheckBox* fit_box(int n) const { return fit_boxes_.at(static_cast<std::size_t>(n - 1)); }
  // The slot of fit box `box` (1..15), nothing for any other object.
  std::optional<int> fit_slot_of(const QObject* box) const;
  QCheckBox* combination_target(int n) const {
    return combination_targets_.at(static_cast<std::size_t>(n - 1));
  }

  // The colour for a new or emptied fit slot: the next random colour that shows well on
  // the plot beside the measured pattern.
  std::uint32_t next_fit_colour() { return slot_colours.next_visible(EXP_LINE_COLOR, EXP_POINTS_COLOR); }

  // Before a command that reads or replaces zerulan.dat: unsaved text of the model editor
  // is saved, discarded or kept as the user answers; false when the command must not go on.
  bool settle_model_editor(const QString& what) override;
  // Whether `model` is byte for byte the model kept with one of the stored fits.
  bool model_is_stored_with_a_fit(const QByteArray& model) const override;
  // The measured pattern's angles and the wavelength, within which a fit's maximum is
  // taken for its normalisation; nothing without a pattern (the whole fit counts).
  std::optional<fits::AngleWindow> measured_angles() const;
  // After a failed run: the line of zerulan.dat its message names, shown in the open editor.
  void show_model_line_of(const QString& failure);
  // A short note in the status line at the foot of the window.
  void show_status(const QString& text) override;

  // Whether choosing `action` runs a handler of this window.
  bool handles(const QAction* action) const { return handled_actions_.count(action) > 0; }
  // The dialogs of the main window, for the windows it owns.
  Dialogs& dialogs() { return dialogs_; }

  // Opens a file named at start-up: a project archive (.enc) as "Load a project file"
  // would, any other file as "Open data file" would. False when it could not be opened.
  bool open_at_start(const QString& file_name);

  // ---- routines ----
  void READ_CONFIGURATION();
  // False, after telling the user, when the file could not be written.
  bool SAVE_CONFIGURATION();
  // Reads a pattern and shows it as the loaded one; on failure nothing changes and the
  // caller reports the returned problem. Does not draw.
  patterns::ReadResult OPEN_EXP_FILE(const QString& FILE_NAME);
  void DRAW_EXP_FILE(double START_ANGLE, double END_ANGLE);
  void DRAW_CALC_FILE(int FIT_NUMBER);
  void REDRAW_PLOT(double START_ANGLE, double END_ANGLE);
  // Stores FILE_NAME.tra of the working directory (with .res and .dat after an engine
  // run) as the newest fit and redraws. False, after telling the user, when it could not
  // be stored; the history is then as it was.
  bool ADD_FIT_TO_HISTORY(const QString& FILE_NAME);
  void DRAWANTIALISEDLINE(QImage& CANVAS1, double AX1, double AY1, double AX2, double AY2,
                          std::uint32_t LINECOLOR);

  // ---- controls, named as given ----
  QLabel* Caption_current_file = nullptr;
  PlotImage* plot = nullptr;
  QLabel* Label_current_pos = nullptr;
  QPushButton* run_button = nullptr;
  QGroupBox* fit_group = nullptr;
  QGroupBox* Quick_options = nullptr;
  QCheckBox* Normalized = nullptr;
  QCheckBox* antialiasing_status = nullptr;
  QGroupBox* combine_box = nullptr;
  QPushButton* combine_button = nullptr;
  QMenu* plot_menu = nullptr;
  QMenu* fit_menu = nullptr;

  QAction* open_data_action = nullptr;   // File > Open data file
  QAction* load_project_action = nullptr;  // File > Project > Load a project file
  QAction* save_project_action = nullptr;  // File > Project > Save Current Project
  QAction* quit_action = nullptr;   // File > Quit
  QAction* save_bmp_action = nullptr;  // Edit > Save image as .bmp file
  QAction* edit_model_action = nullptr;   // Structure model > Edit raw configuration file
  QAction* mn_template_action = nullptr;  // Structure model > Use a template > Turbostratic Mn oxide
  QAction* edit_data_action = nullptr;  // Experimental data > Edit experimental data
  QAction* save_data_action = nullptr;  // Experimental data > Save experimental data
  QAction* configure_action = nullptr;   // Options > Configure
  QAction* instrument_settings = nullptr;  // Options > Instrument…
  QCheckBox* apply_instrument = nullptr;   // Quick Options: fits through the instrument model
  QComboBox* Intensity_scale = nullptr;    // Quick Options: linear, square root, logarithmic
  QAction* converter_action = nullptr;  // Tools > d-spacing / 2 theta converter
  QAction* interpolate_action = nullptr;  // Tools > Interpolate a dataset
  QAction* about_action = nullptr;  // About
  QAction* zoom_reset_action = nullptr;   // plot menu: Zoom reset
  QAction* normalize_action = nullptr;   // plot menu: normalize_action data with this raw point
  QAction* stick_action = nullptr;       // fit menu: stick_action this fit
  QAction* change_caption_action = nullptr;
  QAction* change_colour_action = nullptr;
  QAction* delete_fit_action = nullptr;  // fit menu: Save/Delete > Delete this fit
  QAction* save_fit_action = nullptr;  // fit menu: Save/Delete > Save this fit to a file
  QAction* show_fit_model_action = nullptr;  // fit menu: Structure model > Show the structure model file
  QAction* save_fit_model_action = nullptr;  // fit menu: Structure model > Save the structure model file

  DisplaySettingsWindow* display_settings_window = nullptr;
  BackgroundWindow* background_window = nullptr;
  ConverterWindow* converter_window = nullptr;
  TemplateWindow* template_window = nullptr;
  AboutWindow* about_window = nullptr;

 public slots:
  void open_data_file();
  void quit();
  void show_display_settings();
  void edit_measured_data();
  void save_image_as_bmp();
  void save_measured_data();
  void show_converter();
  void show_mn_template();
  void show_about();
  void plot_clicked();
  void plot_pressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint at);
  void plot_pointer_moved(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint at);
  void antialiasing_toggled();
  // The intensity axis: the scale chosen in Quick Options; numbers on it or not.
  void intensity_scale_chosen(int index);
  void show_intensity_numbers(bool shown);
  void axis_unit_chosen(int index);
  void run_calculation() override;
  void prepare_fit_menu();
  void toggle_stick();
  void ask_fit_caption();
  void CHANGE_CAPTION();
  void choose_fit_colour();
  void delete_fit();
  void save_fit_to_file();
  void fit_box_toggled();
  void fit_box_dragged(QCheckBox* box, Qt::MouseButtons buttons);
  void edit_model_file();
  void show_fit_model();
  void save_fit_model();
  void show_interpolation();
  void INTERPOLATION_PROCEDURE();
  void drop_on_combination_target(QCheckBox* target, QCheckBox* dragged);
  void combine_fits();
  void plot_released(Qt::MouseButton button, QPoint at);
  void reset_zoom();
  // A key pressed anywhere in the window, before the control that has the focus.
  void key_pressed(int key);
  void normalize_with_point();
  void normalized_toggled();
  void save_project();
  void load_project_file();
  void show_instrument_settings();
  void apply_instrument_toggled();
  // The measured pattern read again from its file, as the background window asks; a
  // failure is told over that window and keeps the data in memory.
  void reload_raw_data();

 protected:
  void changeEvent(QEvent* event) override;                  // activation refreshes
  void closeEvent(QCloseEvent* event) override;              // asks before quitting
  void contextMenuEvent(QContextMenuEvent* event) override;  // the plot menu
  bool eventFilter(QObject* watched, QEvent* event) override;  // fit check box mouse moves
  // A pattern or project file dropped on the window opens as from the menus.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void build_controls();
  void build_menus();
  void connect_handlers();
  void connect_fit_handlers();
  // Connects a menu command to its handler and records that it has one.
  void on_triggered(QAction* action, void (MainWindow::*handler)());

 public:
  // Runs a command at the handler boundary: an exception it lets out is told to the user
  // instead of ending the program. False when it was stopped so.
  bool run_guarded(const std::function<void()>& command);

 private:
  void disable_commands_without_handler();
  // The margins of the pattern's frame on the plot surface, or on a figure `height` pixels
  // high: a shown difference band takes the lowest part of the frame.
  plot::Margins plot_margins() const;
  plot::Margins plot_margins(int height) const;
  // The plot's window (angles and scale) as last drawn.
  plot::Window shown_window() const;
  // The file a save dialog's answer `chosen` names: `extensions[0]` is added when it ends
  // in none of `extensions` (any letter case). The dialog asked about the name as typed,
  // so replacing a file that only the added extension names is asked here; empty when the
  // user declines.
  QString save_name_with_extension(const QString& chosen, const QStringList& extensions);
  // Writes an exported file whole; `bytes` is null when encoding failed. A failure is told
  // as "The WHAT could not be saved as ...", naming the reason.
  void write_encoded(const QString& file_name, const QByteArray* bytes, const QString& what,
                     const QString& encoded_as);
  void connect_model_handlers();
  void connect_combine_handlers();
  // Reads a two-column file chosen by the user into `data` and names it in `label`;
  // a cancelled or failed load leaves both as they were.
  void load_interpolation_dataset(Dataset& data, QLabel* label);
  // Captions, ticks and styles of the fit check boxes from slot `from` on, set from the
  // slots without running their change handler.
  void show_fit_boxes(int from);
  // The plot with the fits whose slot says they are displayed.
  void redraw_displayed_fits();
  // Tells why a fit could not be drawn, once per fit.
  void report_fit_problem(const fits::FitSlot& slot, const QString& text);
  void start_up(QSize screen_size);
  void activated();
  bool may_close();
  void apply_layout();
  // "Open data file" after the dialog: an empty name means it was cancelled. True when
  // the file is now the loaded pattern.
  bool open_chosen_file(const QString& file_name);
  // "Load a project file" after the dialog; true when the project is now the window's.
  bool load_project(const QString& chosen);
  // Makes a pattern read from FILE_NAME the loaded one and shows the plot's controls.
  void show_pattern(const QString& FILE_NAME, Dataset&& data);
  void erase_fits();
  void validate_save_directory();
  QString current_directory() const;
  void connect_zoom_handlers();
  void connect_normalisation_handlers();
  void connect_project_handlers();
  // The windows shown before each zoom or pan, for "Zoom back" (Backspace).
  // The windows before each zoom, for "Zoom back": the angles and any vertical zoom.
  struct ZoomStep {
    plot::AngleRange angles;
    std::optional<plot::IntensityRange> vertical;
  };
  std::vector<ZoomStep> zoom_history_;
  bool vertical_drag_ = false;  // the drag under way began with Shift held
  // Shows the window `range`, remembering the present one for "Zoom back".
  void zoom_to(const plot::AngleRange& range);
  void wheel_zoom(int steps, QPoint at);
 public:
  QAction* zoom_back_action = nullptr;  // plot menu: Zoom back (Backspace)
  void step_zoom_back();
 private:
  // The rubber band of a left press, drawn by inverting pixels so drawing it again
  // removes it.
  void start_rubber_band(Qt::MouseButton button, QPoint at);
  void track_rubber_band(Qt::MouseButtons buttons, QPoint at);
  void toggle_focus_rect(const PixelRect& r);

  Dialogs& dialogs_;
  EngineLauncher* engine_;
  // Holds the run button, the fit boxes, the quick options and the combination.
  QScrollArea* right_column_ = nullptr;
  std::array<QCheckBox*, fits::kFitSlots> fit_boxes_{};
  std::array<QCheckBox*, 4> combination_targets_{};
  // Slot of the fit check box on which the fit menu was opened last.
  int popup_slot_ = 1;
  // Mode of the fit menu's first item, set when the menu opens.
  std::optional<fits::StickMode> stick_mode_;
  std::set<const QAction*> handled_actions_;
  // History names of the fits whose drawing problem the user was told about.
  std::set<std::string> fits_reported_;
  // The caption editor "Name_Edit_Form", replaced at each "Change fit caption".
  QPointer<QWidget> name_edit_form_;
  // The patterns and projects opened last, newest first (at most eight), as kept in the
  // working folder; and the menu that offers those still there.
  QStringList recent_files() const;
  void remember_recent(const QString& file_name);
  void fill_recent_menu();
  QMenu* recent_menu_ = nullptr;
  void add_shortcuts_and_tooltips();
  // The fit boxes at quit, kept in the working folder, and the command that puts them back.
  void write_session() const;
  void reopen_last_session();
 public:
  QAction* reopen_session = nullptr;  // File > Reopen the fits of the last session
 private:
  // What to do first, shown where the plot will be until a pattern is loaded.
  QLabel* start_hint_ = nullptr;
  // The status line, made when it first has something to say.
  QStatusBar* status_bar_ = nullptr;
  // The rubber band as it is drawn on the plot surface now, if it is.
  std::optional<PixelRect> rubber_band_;

  // ---- instrument files, agreement factors, difference curve, export ----
 public:
  QCheckBox* Show_difference = nullptr;      // Quick Options: the difference band
  QCheckBox* Show_legend = nullptr;          // Quick Options: the legend, on the plot and in exports
  QCheckBox* Show_peaks = nullptr;           // Quick Options: the model's 00l lines and hk bands
  QCheckBox* Factors_background = nullptr;  // Quick Options: a straight background in the factors
  QAction* Save_plot_as = nullptr;           // Edit > Save plot as...
  QAction* Export_csv = nullptr;             // Edit > Export data as CSV
  // The agreement of displayed fit N (1..15) with the measured pattern over the shown
  // range, as last drawn; nothing when it has none.
  std::optional<agreement::Factors> fit_factors(int n) const;
  void save_plot_as();
  void export_csv();

 private:
  void build_agreement_controls();
  void connect_export_handlers();
  // The wavelength an instrument file states, shown beside its name and offered once.
  void offer_file_wavelength(const QString& file_name, std::optional<double> wavelength);
  // The displayed fits with their data as drawn (normalised when that is on).
  struct ShownFit {
    int slot;
    std::uint32_t colour;
    QString caption;
    Dataset data;
  };
  std::vector<ShownFit> shown_fits();
  // After the fits are drawn: their agreement factors, the difference band, the peak marks
  // and the legend, from one list of the displayed fits (mapping them through the
  // instrument costs as much as drawing them).
  void draw_overlays();
  // The agreement factors beside the boxes and the difference band of the first fit.
  void draw_agreement(const std::vector<ShownFit>& fits_shown);
  // Paints the whole plot (pattern, fits, axes, captions, difference band) with vector
  // lines and text on a surface of `size` screen pixels, which the painter may scale.
  void paint_plot(QPainter& p, QSize size);
  // The legend: its lines, the frame it lies in on a surface of that size, and its drawing
  // over the plot. It moves by dragging; its place is kept as fractions of the room left.
  std::vector<plot_extras::LegendEntry> legend_entries(const std::vector<ShownFit>& fits_shown);
  QRectF legend_frame(int width, int height) const;
  // The model's line positions at the program's wavelength, up to the window's end; none
  // (and a note in the status line) when zerulan.dat is missing or unreadable.
  std::vector<plot_extras::PeakMark> peak_marks();
  // The model's positions as last read, with the file and the time it was written: a
  // redraw reads the model again only when it changed.
  struct PeakCache {
    std::filesystem::path file;
    std::filesystem::file_time_type written;
    zerulan::PeakPositions peaks;
  };
  std::optional<PeakCache> peak_cache_;
  // The peak marks and the legend over the plot.
  void draw_legend(const std::vector<ShownFit>& fits_shown);
  QPointF legend_place_{1, 0};
  QRectF legend_rect_;  // as last drawn on the screen, empty when not shown
  std::optional<QPointF> legend_grab_;  // where the pointer took it, from its corner
  std::array<QLabel*, fits::kFitSlots> factor_labels_{};
  std::array<std::optional<agreement::Factors>, fits::kFitSlots> factors_{};
  // Fit files as last read, by path, with the time they were written and the wavelength
  // that turned them into angles; a redraw need not read them again.
  struct CachedFit {
    std::filesystem::file_time_type written;
    double lambda;
    Dataset data;
  };
  std::map<std::string, CachedFit> fit_cache_;
  // A fit file's angles and intensities at LAMBDA, read again only when the file or the
  // wavelength changed, so a redraw does not read every fit file twice. Throws
  // fits::FitFileError as fits::read_fit_pattern does.
  const Dataset& fit_angles(const std::filesystem::path& file);
  // The instrument window, replaced at each "Instrument…".
  QPointer<InstrumentWindow> instrument_window_;
  void connect_instrument_handlers();
  // With "Apply instrument" ticked, turns `fit` (angles at LAMBDA) into what the
  // diffractometer would record at the measured angles. False, after telling the user
  // once, when the instrument settings cannot be used. `peak_ratio`, when given, receives
  // the fit's largest value over the measured angles before the mapping divided by its
  // largest after it (1 when nothing was mapped): a normalisation factor, taken from the
  // fit as calculated, times this ratio brings the drawn maximum to the reference.
  bool through_instrument(Dataset& fit, const fits::FitSlot& slot, double* peak_ratio = nullptr);
  // The fits mapped so far, kept for the next redraws.
  MappedFits mapped_fits_;

  // ---- refinement of the model's marked values ----
 public:
  QAction* refine_action = nullptr;  // Structure model > refine_action...
  void show_refine();
  // The plot with `calculated` (angles and intensities) drawn over it, while a
  // refinement runs; an empty dataset leaves the plot as it is.
  void draw_refinement_preview(const Dataset& calculated) override;
  // Stores BASE.tra, .res and .dat of the working folder as the newest fit, as after an
  // engine run. False, after telling the user, when they could not be stored.
  bool add_refinement_fit(const QString& base) override;
  const MeasuredData& measured() const override { return *this; }
  double wavelength() const override { return LAMBDA; }

 private:
  void connect_refine_handlers();
};
