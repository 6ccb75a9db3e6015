import { test } from 'node:test';
import assert from 'node:assert/strict';
import { newsBadge, isNew, seenAfter, newsDay, stockPicture, newsTag, DAY } from '../../src/pure/news-badge.js';

const NOW = Date.UTC(2026, 11, 16, 0, 30);
const item = (daysAgo, extra = {}) => ({ date: new Date(NOW - daysAgo * DAY).toISOString(), ...extra });

test('the navigation badge and new marks', () => {
  const week = Array.from({ length: 12 }, (_, i) => item(i % 7));
  assert.equal(newsBadge(week, '', NOW), '9+');
  assert.equal(newsBadge([item(1), item(13), item(15)], '', NOW), '2');
  assert.equal(newsBadge(week, '2026-12-16', NOW), '');
  assert.equal(newsBadge([item(0), item(1), item(2)], '2026-12-14', NOW), '2');
  assert.equal(isNew(item(0), ''), false);
  assert.equal(isNew(item(0), '2026-12-15'), true);
  assert.equal(isNew(item(1), '2026-12-15'), false);
});

test('opening the screen moves the seen date to the newest item', () => {
  const items = [item(0), item(3)];
  assert.equal(seenAfter(items, ''), '2026-12-16');
  assert.equal(seenAfter(items, '2026-12-20'), '2026-12-20');
  assert.equal(seenAfter([], '2026-01-01'), '2026-01-01');
  assert.equal(newsBadge(items, seenAfter(items, ''), NOW), '');
});

test('dates, tags and stock pictures', () => {
  assert.equal(newsDay(item(0), NOW), 'сегодня');
  assert.equal(newsDay(item(1), NOW), 'вчера');
  assert.equal(newsDay({ date: '2026-12-15T23:59:00Z' }, NOW), 'вчера', 'UTC days, not local');
  assert.equal(newsDay(item(2), NOW), null);
  assert.equal(stockPicture(4), stockPicture(0));
  assert.equal(stockPicture(4), '/assets/img/news-castle.webp');
  assert.deepEqual(newsTag({ kind: 'snapshot', version: '25w41a' }), { label: 'Снапшот · 25w41a', color: '#F2B07A' });
  assert.deepEqual(newsTag({ kind: 'news' }), { label: 'Новости Java', color: '#7FD08F' });
});
