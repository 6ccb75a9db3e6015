// Texts of the skins screen.
export default {
  exact: {
  },
  patterns: [],
};
