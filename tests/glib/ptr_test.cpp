// Owning handles: references dropped by destructors, out-parameters filled,
// and callback data freed by GLib's destroy notify whether or not its signal
// ever fired.
#include "glib/ptr.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

namespace {

// Counts finalizations of plain GObjects through a weak reference.
struct Finalized {
  int count = 0;
  // A weak-reference notify fires during finalization, so count rises exactly when the last strong
  // reference goes.
  static void on_finalize(gpointer data, GObject*) { ++static_cast<Finalized*>(data)->count; }
  void watch(GObject* o) { g_object_weak_ref(o, &Finalized::on_finalize, this); }
};

TEST(GlibPtr, ObjectDropsItsReferenceAndRefAddsOne) {
  Finalized fin;
  {
    glib::Object<GObject> owner{G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr))};
    fin.watch(owner.get());
    {
      // glib::ref adds a reference. Destroying second drops only that reference, so the object
      // outlives it and count is still 0 below.
      glib::Object<GObject> second = glib::ref(owner.get());
      EXPECT_EQ(second.get(), owner.get());
    }
    EXPECT_EQ(fin.count, 0);
  }
  // owner held the last reference, so its destruction finalizes the object.
  EXPECT_EQ(fin.count, 1);
}

TEST(GlibPtr, SinkTakesAFloatingReference) {
  Finalized fin;
  {
    // GInitiallyUnowned is what widgets derive from: born floating.
    glib::Object<GObject> owner = glib::sink(G_OBJECT(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr)));
    fin.watch(owner.get());
    // GInitiallyUnowned objects start floating; sink clears that flag and leaves owner holding the
    // sole reference, so one destruction gives count 1.
    EXPECT_FALSE(g_object_is_floating(owner.get()));
  }
  EXPECT_EQ(fin.count, 1);
}

TEST(GlibPtr, OutParameterFillsTheOwner) {
  glib::Error error;
  glib::String text;
  // glib::out hands GLib the owner's pointer slot to write into. On failure the GError is filled
  // and text stays empty.
  EXPECT_FALSE(g_file_get_contents("/nonexistent/brv-test", glib::out(text), nullptr, glib::out(error)));
  ASSERT_TRUE(error);
  EXPECT_TRUE(g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT));
  EXPECT_FALSE(text);

  gsize size = 0;
  glib::String path;
  // GLib replaces XXXXXX with unique characters. Only the path is needed, so the descriptor is
  // closed straight away.
  const int fd = g_file_open_tmp("brv-ptr-XXXXXX", glib::out(path), nullptr);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ASSERT_TRUE(g_file_set_contents(path.get(), "abc", 3, nullptr));
  EXPECT_TRUE(g_file_get_contents(path.get(), glib::out(text), &size, nullptr));
  EXPECT_STREQ(text.get(), "abc");
  g_unlink(path.get());
}

TEST(GlibPtr, ConnectedDataIsFreedWithTheObjectWhenTheSignalNeverFired) {
  auto alive = std::make_shared<int>(1);
  std::weak_ptr<int> watch = alive;
  int fired = 0;
  struct Data {
    std::shared_ptr<int> held;
    int* fired;
  };
  {
    glib::Object<GObject> object{G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr))};
    // Data lives in GLib's user data and is freed by its destroy notify. No property changes, so
    // "notify" never fires and fired stays 0; destroying object still frees Data, which expires
    // watch.
    glib::connect(object.get(),
                  "notify",
                  G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) { ++*glib::UserData<Data>::get(data).fired; }),
                  Data{std::move(alive), &fired});
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_EQ(fired, 0);
  EXPECT_TRUE(watch.expired());
}

TEST(GlibPtr, ConnectedDataIsFreedWhenTheHandlerIsDisconnected) {
  auto alive = std::make_shared<int>(1);
  std::weak_ptr<int> watch = alive;
  glib::Object<GObject> object{G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr))};
  const gulong id =
      glib::connect(object.get(), "notify", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer) {}), std::move(alive));
  EXPECT_FALSE(watch.expired());
  g_signal_handler_disconnect(object.get(), id);
  EXPECT_TRUE(watch.expired());
}

}  // namespace
