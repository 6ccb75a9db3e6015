#include "shell/gtk_dialogs.h"

#include <gtk/gtk.h>

#include <filesystem>

#include "core/text.h"

namespace ostrel::shell {

namespace {

struct DialogJob {
  DialogRequest req;
  std::function<void(std::optional<std::string>)> done;
  GtkWindow* parent = nullptr;
};

// Patterns for both cases: the chooser compares them case-sensitively.
GtkFileFilter* make_filter(const DialogFilter& f) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, f.name.c_str());
  for (const auto& ext : f.extensions) {
    gtk_file_filter_add_pattern(filter, ("*." + lower_ascii(ext)).c_str());
    std::string upper = ext;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
  }
  return filter;
}

// Every existing file is confirmed here, by the shell, rather than by the
// chooser: GTK words its question in the system's language, not the page's,
// and a name we lengthened may hit another file than the one it showed.
void confirm_replace(DialogJob* job, std::string path) {
  std::string name = std::filesystem::path(path).filename().string();
  DialogTexts texts = dialog_texts(job->req);
  GtkWidget* dlg = gtk_message_dialog_new(job->parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, texts.replace_question, name.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dlg), texts.cancel, GTK_RESPONSE_CANCEL, texts.replace, GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dlg), GTK_RESPONSE_CANCEL);
  g_object_set_data_full(G_OBJECT(dlg), "ostrel-path", g_strdup(path.c_str()), g_free);
  g_signal_connect(dlg, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     auto* job = static_cast<DialogJob*>(data);
                     std::string p = static_cast<const char*>(g_object_get_data(G_OBJECT(d), "ostrel-path"));
                     gtk_widget_destroy(GTK_WIDGET(d));
                     job->done(response == GTK_RESPONSE_ACCEPT ? std::optional<std::string>(p) : std::nullopt);
                     delete job;
                   }),
                   job);
  gtk_widget_show_all(dlg);
}

void on_response(GtkNativeDialog* native, gint response, gpointer data) {
  auto* job = static_cast<DialogJob*>(data);
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* fn = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native))) {
      path = fn;
      g_free(fn);
    }
  }
  g_object_unref(native);
  if (path && job->req.kind == "save") {
    std::string fixed = with_save_extension(*path, job->req.filters);
    std::error_code ec;
    if (std::filesystem::exists(fixed, ec)) return confirm_replace(job, fixed);
    path = fixed;
  }
  job->done(path);
  delete job;
}

}  // namespace

DialogTexts dialog_texts(const DialogRequest& req) {
  bool en = req.lang == "en" || req.lang.starts_with("en-");
  const char* accept = req.kind == "save" ? (en ? "_Save" : "_Сохранить")
                       : req.directory    ? (en ? "_Select" : "_Выбрать")
                                          : (en ? "_Open" : "_Открыть");
  if (en) return {accept, "_Cancel", "The file “%s” already exists. Replace it?", "_Replace"};
  return {accept, "_Отмена", "Файл «%s» уже существует. Заменить его?", "_Заменить"};
}

void run_file_dialog(GtkWindow* parent, const DialogRequest& req, std::function<void(std::optional<std::string>)> done) {
  GtkFileChooserAction action = req.kind == "save" ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : req.directory    ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                   : GTK_FILE_CHOOSER_ACTION_OPEN;
  DialogTexts texts = dialog_texts(req);
  GtkFileChooserNative* native = gtk_file_chooser_native_new(req.title.empty() ? nullptr : req.title.c_str(), parent,
                                                             action, texts.accept, texts.cancel);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  if (req.kind == "save") {
    if (!req.suggested_name.empty()) gtk_file_chooser_set_current_name(chooser, req.suggested_name.c_str());
  }
  if (!req.directory)
    for (const auto& f : req.filters) gtk_file_chooser_add_filter(chooser, make_filter(f));
  auto* job = new DialogJob{req, std::move(done), parent};
  g_signal_connect(native, "response", G_CALLBACK(on_response), job);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace ostrel::shell
