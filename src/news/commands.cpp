#include "news/commands.h"

#include "news/article.h"
#include "news/feed.h"

namespace ostrel {

// Both run as tasks; their network and file work happens in the task itself.
void bind_news_commands(Dispatcher& d) {
  d.bind({"news_feed", Runs::Task, {{"force", Kind::OptBool}}}, [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(news::NewsFeed feed, news::news_feed(a.opt_flag("force").value_or(false)));
    return Answer::of(news::write_news_feed(feed));
  });
  d.bind({"news_article", Runs::Task, {{"contentPath", Kind::Text}}}, [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(std::string body, news::news_article(a.text("contentPath")));
    return Answer::of(Json(body));
  });
}

}  // namespace ostrel
