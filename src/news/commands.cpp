#include "news/commands.h"

#include "core/game_dir.h"
#include "news/article.h"
#include "news/feed.h"

namespace ostrel {

namespace {
constexpr Arg<Kind::OptBool> kForce{"force"};
constexpr Arg<Kind::Text> kContentPath{"contentPath"};
}  // namespace

// Both run as tasks; their network and file work happens in the task itself.
void bind_news_commands(Dispatcher& d) {
  d.bind({"news_feed", Runs::Task, {kForce}}, [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(news::NewsFeed feed, news::news_feed(game_dir(), a[kForce].value_or(false)));
    return Answer::of(news::write_news_feed(feed));
  });
  d.bind({"news_article", Runs::Task, {kContentPath}}, [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(std::string body, news::news_article(a[kContentPath]));
    return Answer::of(Json(body));
  });
}

}  // namespace ostrel
