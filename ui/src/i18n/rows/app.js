// Texts of the start-up, the drop veil and the player model.
export default {
  exact: {
    '3D-модель игрока': '3D player model',
    'Отпустите, чтобы импортировать сборку': 'Release to import the modpack',
    'Файл Modrinth .mrpack станет новой установкой': 'The Modrinth .mrpack file becomes a new install',
    'Отпустите, чтобы сменить скин': 'Release to change the skin',
    'PNG 64×64 или 64×32 откроется в «Управлении скином»': 'A 64×64 or 64×32 PNG opens in “Skin manager”',
    'Этот файл не подойдёт': 'This file will not do',
    'Поддерживаются только сборки .mrpack и скины .png': 'Only .mrpack modpacks and .png skins are supported',
    'Поддерживаются только сборки .mrpack и скины .png.': 'Only .mrpack modpacks and .png skins are supported.',
    'Отпустите файл': 'Release the file',
    'Сборка .mrpack или скин .png': 'A .mrpack modpack or a .png skin',
    'Скин не прочитался': 'The skin could not be read',
  },
  patterns: [],
};
