// The file name the export suggests in the save dialog.
export function exportFileName(name, version) {
  const raw = String(name).trim() + '-' + String(version).trim();
  // Control characters would reach the native dialog as they are.
  const clean = raw.replace(/[\u0000-\u001f\u007f]/g, '').replace(/[\\/:*?"<>|\s]+/g, '_');
  return clean + '.mrpack';
}
