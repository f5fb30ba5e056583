/*
 * Declares GtkWebWindow, the Window implementation that pairs one GTK top-level with one WebKit
 * view showing the page. The runtime identifies it by the label taken from its description, which
 * never changes afterwards.
 */
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "shell/core/app/app.hpp"

namespace shell {

class PageBridge;
class Runtime;

// A top-level window holding one web view that shows the page.
class GtkWebWindow final : public Window {
 public:
  GtkWebWindow(Runtime& runtime, PageBridge& bridge, const WindowDescription& config,
               const std::vector<std::string>& page_scripts, WebKitWebContext* context,
               bool controlled_by_automation);
  ~GtkWebWindow() override;

  const std::string& label() const override { return label_; }
  void show() override;
  void hide() override;
  void unminimize() override;
  void set_focus() override;

  // These are borrowed pointers. They are valid only while this object lives, since its destructor
  // destroys the window.
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return web_view_; }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);

  Runtime& runtime_;
  std::string label_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
};

}  // namespace shell
