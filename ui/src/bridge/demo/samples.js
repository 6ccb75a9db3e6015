// Sample answers of the browser demo, written for this project. Texts that the
// outside services would send (catalogue, news) are English, as they answer.

// [id, kind, date]: newest first, as the version manifest lists them.
const VERSION_ROWS = [
  ['25w03a', 'snapshot', '2025-01-15'], ['25w02a', 'snapshot', '2025-01-08'],
  ['1.21.4', 'release', '2024-12-03'], ['1.21.4-rc3', 'snapshot', '2024-11-28'],
  ['1.21.3', 'release', '2024-10-23'], ['1.21.2', 'release', '2024-10-22'],
  ['24w40a', 'snapshot', '2024-10-02'], ['1.21.1', 'release', '2024-08-08'],
  ['1.21', 'release', '2024-06-13'], ['1.20.6', 'release', '2024-04-29'],
  ['1.20.5', 'release', '2024-04-23'], ['1.20.4', 'release', '2023-12-07'],
  ['1.20.3', 'release', '2023-12-05'], ['1.20.2', 'release', '2023-09-20'],
  ['1.20.1', 'release', '2023-06-12'], ['1.20', 'release', '2023-06-07'],
  ['1.19.4', 'release', '2023-03-14'], ['1.19.3', 'release', '2022-12-07'],
  ['1.19.2', 'release', '2022-08-05'], ['1.19', 'release', '2022-06-07'],
  ['1.18.2', 'release', '2022-02-28'], ['1.18.1', 'release', '2021-12-10'],
  ['1.18', 'release', '2021-11-30'], ['1.17.1', 'release', '2021-07-06'],
  ['1.16.5', 'release', '2021-01-15'], ['1.16.4', 'release', '2020-10-29'],
  ['1.15.2', 'release', '2020-01-17'], ['1.14.4', 'release', '2019-07-19'],
  ['1.13.2', 'release', '2018-10-22'], ['1.12.2', 'release', '2017-09-18'],
  ['1.11.2', 'release', '2016-12-21'], ['1.10.2', 'release', '2016-06-23'],
  ['1.9.4', 'release', '2016-05-10'], ['1.8.9', 'release', '2015-12-09'],
  ['1.7.10', 'release', '2014-06-26'], ['1.6.4', 'release', '2013-09-19'],
  ['b1.8.1', 'old_beta', '2011-09-19'], ['b1.7.3', 'old_beta', '2011-07-08'],
  ['a1.2.6', 'old_alpha', '2010-12-03'], ['a1.1.2_01', 'old_alpha', '2010-09-23'],
];
const INSTALLED = new Set(['1.21.4', '1.20.1']);

export const versionList = {
  latestRelease: '1.21.4',
  latestSnapshot: '25w03a',
  versions: VERSION_ROWS.map(([id, kind, date]) => ({
    id, kind, releaseTime: `${date}T10:00:00+00:00`, installed: INSTALLED.has(id),
  })),
  offline: false,
};

// [slug, title, author, description, downloads, follows, categories]
const MOD_ROWS = [
  ['swiftchunk', 'SwiftChunk', 'oakleaf', 'Faster chunk building and fewer frame drops while flying.', 8120400, 21030, ['optimization']],
  ['lanternlight', 'Lanternlight', 'moth-works', 'Dynamic light from torches held in hand and dropped on the ground.', 3402100, 9120, ['decoration', 'utility']],
  ['quiet-mobs', 'Quiet Mobs', 'hushcraft', 'Turns down the noisiest mobs without muting the game.', 640200, 2210, ['utility']],
  ['map-sketch', 'Map Sketch', 'cartogram', 'A minimap and world map with waypoints you can share.', 5210800, 17400, ['utility', 'adventure']],
  ['stack-tidy', 'Stack Tidy', 'pinecone', 'Sorts chests and inventories with one middle click.', 2980000, 8800, ['storage']],
  ['glassworks', 'Glassworks', 'ember-studio', 'Connected glass textures and forty new glass blocks.', 1220500, 5100, ['decoration']],
  ['trail-cart', 'Trail Cart', 'railroad', 'Minecarts that climb slopes and link into trains.', 410300, 1900, ['transportation']],
  ['berry-bush', 'Berry Bush', 'greenhouse', 'Twelve new berries, jams and a cooking pot.', 880400, 3300, ['food']],
  ['fog-tuner', 'Fog Tuner', 'oakleaf', 'Set fog distance and colour per dimension.', 350900, 1400, ['optimization', 'decoration']],
  ['storm-front', 'Storm Front', 'skyline', 'Weather fronts that move across the world.', 210700, 1100, ['worldgen']],
  ['anvil-plus', 'Anvil Plus', 'smithy', 'No more "Too Expensive!" and a repair preview.', 1760300, 6200, ['utility']],
  ['cave-echo', 'Cave Echo', 'hushcraft', 'Reverb in caves, softer steps on wool.', 990200, 4000, ['decoration']],
];

export const modrinthHits = MOD_ROWS.map(([slug, title, author, description, downloads, follows, categories], i) => ({
  projectId: 'demo' + String(1000 + i),
  slug, projectType: 'mod', title, description, author, downloads, follows,
  iconUrl: null, categories, dateModified: `2024-${String(1 + (i % 12)).padStart(2, '0')}-14T08:30:00Z`,
}));

export const curseforgeHits = [
  ['310001', 'Builders Toolkit', 'brickhouse', 'Blueprints, rulers and a copy tool for big builds.', 4200100, true],
  ['310002', 'Farmers Almanac', 'fieldnotes', 'Seasons, crop calendars and a market stall.', 1830200, true],
  ['310003', 'Deep Dark Atlas', 'echo-labs', 'New structures in the deep dark, found with an atlas.', 960400, false],
  ['310004', 'Compact Machines Lite', 'tinkerbox', 'Rooms inside blocks, without the heavy parts.', 2100300, true],
  ['310005', 'Sky Lanterns', 'paperwing', 'Lanterns that float away at night.', 120600, true],
].map(([id, title, author, description, downloads, allow], i) => ({
  source: 'cf', projectId: id, slug: title.toLowerCase().replace(/ /g, '-'), projectType: 'mod', title, description,
  author, downloads, follows: Math.round(downloads / 400), iconUrl: null, categories: ['utility'],
  dateModified: `2024-0${1 + i}-02T12:00:00Z`, allowDistribution: allow,
  pageUrl: `https://www.curseforge.com/minecraft/mc-mods/${title.toLowerCase().replace(/ /g, '-')}`,
}));

const NOTE = (version, lines) =>
  `<h1>Minecraft: Java Edition ${version}</h1><p>${lines[0]}</p><h2>Changes</h2><ul>${lines
    .slice(1)
    .map((l) => `<li>${l}</li>`)
    .join('')}</ul><h2>Fixed bugs</h2><p>About 40 bugs were fixed in this version. See the <a href="https://www.minecraft.net/en-us/article/demo">full list</a>.</p>`;

export const newsItems = [
  { id: 'demo-news-1', kind: 'news', title: 'Spring Build Contest', text: 'Show us your best greenhouse before the first of May.', date: '2025-01-20', image: null, link: 'https://www.minecraft.net/en-us/article/spring-build-contest', contentPath: null, version: null },
  { id: 'demo-pn-25w03a', kind: 'snapshot', title: 'Minecraft Snapshot 25w03a', text: 'Falling leaves, a new sound for pale oak and trial tweaks.', date: '2025-01-15', image: null, link: null, contentPath: 'demo/25w03a.json', version: '25w03a' },
  { id: 'demo-news-2', kind: 'news', title: 'A Tour of the Pale Garden', text: 'Where the creaking lives and how to find it.', date: '2024-12-18', image: null, link: 'https://www.minecraft.net/en-us/article/tour-pale-garden', contentPath: null, version: null },
  { id: 'demo-pn-1.21.4', kind: 'release', title: 'Minecraft Java Edition 1.21.4', text: 'The Garden Awakens: pale gardens, the creaking and resin.', date: '2024-12-03', image: null, link: null, contentPath: 'demo/1.21.4.json', version: '1.21.4' },
  { id: 'demo-pn-1.21.3', kind: 'release', title: 'Minecraft Java Edition 1.21.3', text: 'A small release that fixes critical issues.', date: '2024-10-23', image: null, link: null, contentPath: 'demo/1.21.3.json', version: '1.21.3' },
  { id: 'demo-news-3', kind: 'news', title: 'Bundles Are Here to Stay', text: 'Sort your inventory with the new bundle colours.', date: '2024-10-10', image: null, link: 'https://www.minecraft.net/en-us/article/bundles', contentPath: null, version: null },
];

export const patchNotes = {
  'demo/25w03a.json': NOTE('Snapshot 25w03a', [
    'This week we bring falling leaves and a few changes to trial chambers.',
    'Leaves of every tree now drop small particles when nothing is below them',
    'Pale oak got its own creaking sound when opened',
    'Trial spawners wait <code>30</code> seconds longer between waves',
  ]),
  'demo/1.21.4.json': NOTE('1.21.4', [
    'The Garden Awakens drop is out! Explore the pale garden at night, if you dare.',
    'Added the pale garden biome with pale oak trees and hanging moss',
    'Added the creaking, which only moves while nobody looks at it',
    'Added resin, resin bricks and their blocks',
  ]),
  'demo/1.21.3.json': NOTE('1.21.3', [
    'A release that fixes a few critical issues found in 1.21.2.',
    'Fixed a crash when a bundle held a written book',
    'Fixed minecarts stopping on powered rails after a reload',
  ]),
};

export const demoInstances = [
  { id: 'demo-survival', name: 'Survival with friends', version: 'Fabric 1.21.4', pack: '', loaderVersion: '0.16.9', mods: 3, playTime: 41520, lastPlayed: Date.UTC(2025, 0, 19, 18, 40), lastBackup: Date.UTC(2025, 0, 19, 18, 39), lastExitCode: 0, icon: null, created: Date.UTC(2024, 11, 4) },
  { id: 'demo-classic', name: 'Classic 1.20.1', version: 'Release 1.20.1', pack: '', loaderVersion: '', mods: 0, playTime: 9300, lastPlayed: Date.UTC(2025, 0, 2, 12, 5), lastBackup: null, lastExitCode: 0, icon: null, created: Date.UTC(2024, 5, 1) },
];

export const demoMods = () => [
  { file: 'lanternlight-2.3.1.jar', size: 412300, enabled: true },
  { file: 'map-sketch-5.0.2.jar', size: 2210400, enabled: true },
  { file: 'swiftchunk-0.6.0.jar.disabled', size: 980100, enabled: false },
];

export const demoPacks = () => ({
  resourcepack: [
    { name: 'Soft Pastels 32x.zip', size: 6120400, isDir: false, enabled: true },
    { name: 'Clear Water', size: 301200, isDir: true, enabled: false },
  ],
  shader: [{ name: 'Dusk Shaders v2.zip', size: 940500, isDir: false, enabled: false }],
});

// Thirteen lines of a game start; the seventh is the exception that the sample crash points at.
export const launchLines = [
  ['info', 'Loading Minecraft 1.21.4 with Fabric Loader 0.16.9'],
  ['info', 'Setting user: Steve'],
  ['debug', 'Backend library: LWJGL version 3.3.3+5'],
  ['info', 'Reloading ResourceManager: vanilla, fabric, lanternlight, map-sketch'],
  ['warn', 'Missing sound for event: minecraft:entity.creaking.step'],
  ['info', 'Created: 1024x512x4 minecraft:textures/atlas/blocks.png-atlas'],
  ['error', 'Exception in thread "Render thread" java.lang.IllegalStateException: Lanternlight: light map not ready'],
  ['trace', '\tat lanternlight.client.LightMap.bind(LightMap.java:88)'],
  ['trace', '\tat lanternlight.client.RenderHook.onFrame(RenderHook.java:41)'],
  ['trace', '\tat net.minecraft.client.render.GameRenderer.render(GameRenderer.java:1102)'],
  ['warn', 'Failed to load shader program: lanternlight:glow, falling back'],
  ['info', 'Sound engine started'],
  ['info', 'Connecting to local world "New World"'],
];
export const EXCEPTION_LINE = 7;
