// Texts of the cosmetics screen.
export default {
  exact: {
  },
  patterns: [],
};
