// The news screen: the feed, what is new since the last look, the badge and the cards.
import { linkRefused, toast } from '../../panels/toasts.js';
import { dateLocale, fmtWhen, translateIn } from '../../i18n/index.js';
import { isNew, newsBadge, newsDay, newsTag, seenAfter, stockPicture } from '../../pure/news-badge.js';
import { dateFormat } from '../../i18n/formats.js';
import { bridgeOf } from '../../logic/index.js';
import { errorText } from '../../bridge/transport.js';
import { verbatim } from '../../i18n/verbatim.js';

const SITE = 'minecraft.net';

export default {
  fields: ['__newsPrev'],
  state: () => ({
    news: null,
    newsErr: '',
    newsLoading: false,
  }),
  methods: {
    async loadNews(force) {
      const b = bridgeOf(this);
      if (!b || this.state.newsLoading) return;
      this.setState({ newsLoading: true });
      try {
        const feed = await b.newsFeed(!!force);
        this.setState({ news: feed, newsErr: '', newsLoading: false });
        if (this.state.tab === 'news') this.markNewsSeen();
        if (force) {
          if (feed && feed.offline) toast('Нет связи с Mojang — показаны сохранённые новости.', { kind: 'info', title: 'Новости', timeout: 3000 });
          else toast('Лента обновлена.', { kind: 'success', title: 'Новости', timeout: 3000 });
        }
      } catch (e) {
        this.setState({ newsErr: errorText(e), newsLoading: false });
      }
    },
    openNewsTab() {
      // The marks of this visit compare with the date seen before it: opening the
      // screen moves newsSeen at once, which would leave nothing marked "новое".
      this.__newsPrev = this.state.newsSeen || '';
      this.markNewsSeen();
      this.loadNews(false);
    },
    markNewsSeen() {
      // The feed may have arrived in this same frame, after the last render.
      this.setState((s) => {
        const next = seenAfter((s.news && s.news.items) || [], s.newsSeen);
        return next !== s.newsSeen ? { newsSeen: next } : null;
      });
    },
    newsBadge() {
      return newsBadge((this.state.news && this.state.news.items) || [], this.state.newsSeen, Date.now());
    },
    newsDate(item) {
      const d = newsDay(item, Date.now());
      if (d) return d;
      const t = Date.parse(item.date);
      return Number.isFinite(t) ? dateFormat(dateLocale(), { day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC' }).format(new Date(t)) : '';
    },
    openNewsItem(item, meta) {
      const b = bridgeOf(this);
      if (!b) return;
      if (item.link) {
        Promise.resolve(b.openLink(item.link)).catch((e) => linkRefused(errorText(e)));
      } else if (item.contentPath) {
        b.readPatchNotes({ title: item.title, meta, contentPath: item.contentPath });
      }
    },
  },
  vals(self) {
    const s = self.state;
    const b = bridgeOf(self);
    const feed = s.news;
    const items = (s.tab === 'news' && feed && feed.items) || [];
    const cards = items.map((it, i) => {
      const tag = newsTag(it);
      const date = self.newsDate(it);
      const pic = it.image && b && b.fileSrc ? b.fileSrc(it.image) : stockPicture(i);
      // An item with neither a link nor an article opens nothing, and says nothing of it.
      const action = it.link ? 'Читать на ' + SITE : it.contentPath ? 'Читать патчноуты' : '';
      return {
        key: it.id || it.link || it.title + i,
        pic,
        tag: tag.label,
        tagStyle: `color: ${tag.color}`,
        isNew: isNew(it, self.__newsPrev ?? s.newsSeen),
        title: verbatim(it.title),
        text: verbatim(it.text || it.summary),
        date,
        action: i === 0 && action ? action + ' →' : action,
        hasAction: action !== '',
        inert: action === '',
        open: () => self.openNewsItem(it, tag.label + ' · ' + date),
      };
    });
    let status;
    if (feed) status = 'Официальная лента Mojang: новости Java Edition, релизы и снапшоты' + (feed.offline ? ' · нет связи, показаны сохранённые' : '') + (feed.updatedAt ? ' · обновлено ' + fmtWhen(feed.updatedAt) : '');
    else status = s.newsLoading ? 'Загружаю ленту…' : 'Лента недоступна';
    return {
      tab_news: s.tab === 'news',
      newsStatus: status,
      newsRefreshLabel: s.newsLoading ? 'Обновляю…' : translateIn('news', 'Обновить'),
      newsRefresh: () => self.loadNews(true),
      newsFirst: cards.slice(0, 1),
      newsRest: cards.slice(1),
      newsNone: !cards.length,
      newsNoneText: s.newsLoading ? 'Загружаю новости Minecraft…' : s.newsErr || 'Новостей пока нет.',
    };
  },
};
