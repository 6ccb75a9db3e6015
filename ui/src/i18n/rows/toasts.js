export default {
  exact: {
    'Закрыть уведомление': 'Close notification',
    'Уведомления': 'Notifications',
  },
  patterns: [
    ['Уведомления: {1} новых', 'Notifications: {1} new'],
  ],
};
