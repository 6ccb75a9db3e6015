export default {
  exact: {
    'Закрыть уведомление': 'Close notification',
    'Уведомления': 'Notifications',
    // labels of the built-in skins
    'Строитель': 'Builder',
    'Худи': 'Hoodie',
    'Мятный': 'Mint',
  },
  patterns: [
    ['Уведомления: {1} новых', 'Notifications: {1} new'],
    ['Уведомления: {1} новое', 'Notifications: {1} new'],
  ],
};
