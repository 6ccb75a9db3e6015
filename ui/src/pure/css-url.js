// Image addresses that may reach a style variable. Skin data comes from outside services
// (Mojang, the community skin service, dropped files), so only three forms pass: a PNG
// data address in Base64, a blob: address made by this page, and our own /assets/ files.

const PNG_DATA = /^data:image\/png;base64,[A-Za-z0-9+/]+={0,2}$/;
const BLOB = /^blob:[^\s"'\\()]+$/;
const ASSET = /^\/assets\/[A-Za-z0-9._\-/]+$/;

export function isSkinAddress(address) {
  if (typeof address !== 'string' || address === '') return false;
  if (address.startsWith('data:')) return PNG_DATA.test(address);
  if (address.startsWith('blob:')) return BLOB.test(address);
  return ASSET.test(address) && !address.includes('..');
}

// The url("…") form of an accepted address, or null. Quotes and backslashes are escaped
// even though the forms above cannot hold them: the escape is the last line of defence.
export function cssImageUrl(address) {
  if (!isSkinAddress(address)) return null;
  return 'url("' + address.replace(/[\\"]/g, (c) => '\\' + c) + '")';
}
