export default {
  exact: {
  },
  patterns: [
  ],
};
