#include <gtest/gtest.h>

#include "core/png.h"
#include "shell/gtk_dialogs.h"
#include "shell/page_gate.h"
#include "shell/ui_files.h"

using namespace ostrel::shell;

// The window icons travel in their own table, every size a real PNG of that
// size; the page's table does not carry them.
TEST(WindowIcons, EverySizeOfTheCubeIsEmbeddedApartFromThePage) {
  auto icons = embedded_icon_files();
  for (uint32_t size : {16u, 24u, 32u, 48u, 64u, 256u}) {
    auto bytes = icons->read("/cube-" + std::to_string(size) + ".png");
    ASSERT_TRUE(bytes) << size;
    auto img = ostrel::decode_png(*bytes);
    ASSERT_TRUE(img) << size << ": " << img.error();
    EXPECT_EQ(img.value().width, size);
    EXPECT_EQ(img.value().height, size);
    EXPECT_FALSE(embedded_ui_files()->read("/cube-" + std::to_string(size) + ".png")) << size;
  }
  EXPECT_TRUE(icons->script_hashes().empty());
}

// The shell's own dialog words follow the language the page passes; anything
// but English stays Russian.
TEST(DialogTexts, FollowThePageLanguage) {
  struct Case {
    const char* lang;
    const char* kind;
    bool directory;
    const char* accept;
    const char* question;
  } cases[] = {
      {"en", "save", false, "_Save", "The file “%s” already exists. Replace it?"},
      {"en-GB", "open", false, "_Open", "The file “%s” already exists. Replace it?"},
      {"en", "open", true, "_Select", "The file “%s” already exists. Replace it?"},
      {"ru", "save", false, "_Сохранить", "Файл «%s» уже существует. Заменить его?"},
      {"", "open", true, "_Выбрать", "Файл «%s» уже существует. Заменить его?"},
      {"de", "open", false, "_Открыть", "Файл «%s» уже существует. Заменить его?"},
      {"english", "save", false, "_Сохранить", "Файл «%s» уже существует. Заменить его?"},
  };
  for (const auto& c : cases) {
    auto req = parse_dialog_request({{"kind", c.kind}, {"directory", c.directory}, {"lang", c.lang}});
    ASSERT_TRUE(req) << c.lang;
    EXPECT_EQ(req.value().lang, c.lang);
    DialogTexts t = dialog_texts(req.value());
    EXPECT_STREQ(t.accept, c.accept) << c.lang << " " << c.kind;
    EXPECT_STREQ(t.replace_question, c.question) << c.lang;
  }
  // Without a language (an older page) the texts are Russian.
  auto bare = parse_dialog_request({{"kind", "save"}});
  ASSERT_TRUE(bare);
  EXPECT_STREQ(dialog_texts(bare.value()).replace, "_Заменить");
}
