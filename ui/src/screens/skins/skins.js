// The current skin: the wardrobe of built-in skins, the skin dialog, reading a PNG
// file, the launch payload and the note on the arm model the game picks.
import { BUILTIN_SKINS, SKIN_KEYS, skinTexture } from '../../pure/skin-texture.js';
import { SKIN_FILE_LIMIT, copyLegacyLimbs, isSlim, legacyToModern, place, pngSize, skinSizeOk, variants } from './skin-pixels.js';
import { head } from '../../pure/accounts.js';
import { DEFAULT_SKIN, skinModel } from '../../model/model.js';
import { loadImage, pixelsOf } from '../../panels/image-pixels.js';
import { bridgeOf } from '../../logic/index.js';
import { verbatim } from '../../i18n/verbatim.js';

const sound = (self, name) => self.__env && self.__env.play && self.__env.play(name);

function canvas() {
  const c = globalThis.document.createElement('canvas');
  c.width = 64;
  c.height = 64;
  return c;
}

function encode(data) {
  const c = canvas();
  c.getContext('2d').putImageData(new ImageData(data, 64, 64), 0, 0);
  return c.toDataURL('image/png');
}

const textures = new Map();
export function makeSkin(key) {
  const k = Object.hasOwn(BUILTIN_SKINS, key) ? key : 'night';
  if (!textures.has(k)) textures.set(k, encode(skinTexture(k).data));
  return textures.get(k);
}

// Only our own images and picture data reach the launch: a back-end address that is
// neither is refused rather than fetched.
export const skinAddressOk = (url) => typeof url === 'string' && (/^data:image\/png;base64,/i.test(url) || /^\/assets\//.test(url) || /^(asset|https?):\/\/(asset\.)?localhost\//i.test(url));

const b64 = (dataUrl) => dataUrl.slice(dataUrl.indexOf(',') + 1);

// 64 colours of the face (the head's front at 8,8 and the hat's at 40,8) of a skin `w` wide.
export function faceColours(px, w) {
  const out = [];
  for (let y = 8; y < 16; y++) {
    for (let x = 8; x < 16; x++) {
      const b = (y * w + x) * 4;
      const h = (y * w + x + 32) * 4;
      const a = px[h + 3] / 255;
      const mix = (i) => Math.round(px[h + i] * a + px[b + i] * (1 - a));
      out.push(`rgb(${mix(0)}, ${mix(1)}, ${mix(2)})`);
    }
  }
  return out;
}

function skinCache(self) {
  if (!self.__skins) self.__skins = { gameKey: null, gameAsked: 0, fns: {}, cards: null, cardsKey: null, prev: null };
  return self.__skins;
}

export default {
  fields: ['__skins'],
  uses: { accounts: ['currentAccount'], play: ['currentEntry'] },
  state: () => ({
    skinModal: false,
    pendingSkin: '',
    pendingName: '',
    pendingSlim: false,
    skinErr: '',
    dragOver: false,
    skinGame: { key: '', model: '' },
    skinFace: null,
  }),
  methods: {
    makeSkin,
    wearSkin(key) {
      if (key === 'night') this.setState({ skinUrl: '', skinKey: 'default', slim: false });
      else this.setState({ skinUrl: makeSkin(key), skinKey: key, slim: false });
    },
    openSkinDialog() {
      this.setState((s) => ({ skinModal: true, pendingSkin: '', pendingName: '', skinErr: '', pendingSlim: !!s.slim, accMenu: false, verMenu: false, notifOpen: false }));
      sound(this, 'open');
    },
    closeSkinDialog() {
      this.setState({ skinModal: false, pendingSkin: '', pendingName: '', skinErr: '', dragOver: false });
    },
    setSkinModel(slim) {
      this.setState((s) => (s.pendingSkin ? { pendingSlim: slim } : { pendingSlim: slim, slim }));
    },
    applySkin() {
      const url = this.state.pendingSkin;
      this.setState((s) => (s.pendingSkin ? { skinUrl: s.pendingSkin, skinKey: 'custom', slim: s.pendingSlim } : { slim: s.pendingSlim }));
      this.closeSkinDialog();
      sound(this, 'done');
      if (url) this.readSkinFace(url);
    },
    // The face of a skin from a file, for the header's chip: the head's front with the hat
    // layer over it.
    async readSkinFace(url) {
      try {
        const px = pixelsOf(await loadImage(url));
        if (this.state.skinUrl === url) this.setState({ skinFace: { url, colours: faceColours(px, 64) } });
      } catch {
        /* the chip keeps the account's face */
      }
    },
    defaultSkin() {
      this.setState({ skinUrl: '', skinKey: 'default', slim: false, pendingSlim: false, pendingSkin: '', pendingName: '', skinErr: '' });
    },
    async readSkin(file) {
      const name = (file && file.name) || '';
      const fail = (skinErr) => this.setState({ skinErr });
      if (!file || !(/png$/i.test(file.type || '') || /\.png$/i.test(name))) {
        return fail('Нужен файл PNG. Выбран: ' + (name ? verbatim(name) : 'неизвестный файл'));
      }
      let bytes;
      try {
        bytes = new Uint8Array(await file.slice(0, 32).arrayBuffer());
      } catch {
        return fail('Не удалось прочитать изображение.');
      }
      const hdr = pngSize(bytes);
      // Only a small file whose header promises a skin size is handed to the decoder.
      if (hdr && !skinSizeOk(hdr)) return fail(`Размер ${hdr.width}×${hdr.height} не подходит — нужен 64×64 или 64×32.`);
      if (!hdr || file.size > SKIN_FILE_LIMIT) return fail('Не удалось прочитать изображение.');
      let img;
      const url = URL.createObjectURL(file);
      try {
        img = await loadImage(url);
      } catch {
        return fail('Не удалось прочитать изображение.');
      } finally {
        URL.revokeObjectURL(url);
      }
      if (!skinSizeOk(img)) return fail(`Размер ${img.width}×${img.height} не подходит — нужен 64×64 или 64×32.`);
      let buf = place(pixelsOf(img), img.width, img.height);
      let slim = false;
      if (img.height === 32) buf = copyLegacyLimbs(buf);
      else slim = isSlim(buf);
      this.setState({ pendingSkin: encode(buf), pendingName: name, pendingSlim: slim, skinErr: '' });
    },
    async skinVariants() {
      const url = this.state.skinUrl || DEFAULT_SKIN;
      if (!skinAddressOk(url)) throw new Error('Скин не загрузился');
      let img;
      try {
        img = await loadImage(url);
      } catch {
        throw new Error('Скин не загрузился');
      }
      if (!skinSizeOk(img)) throw new Error('Скин должен быть 64×64 или 64×32');
      let buf = place(pixelsOf(img), img.width, img.height);
      if (img.height === 32) buf = legacyToModern(buf);
      const v = variants(buf, !!this.state.slim);
      return { wide: b64(encode(v.wide)), slim: b64(encode(v.slim)) };
    },
    // Asked once per (name, version) pair; answers for an older pair are dropped.
    askSkinGame(name, version) {
      const c = skinCache(this);
      const key = name + '\u0000' + version;
      if (c.gameKey === key) return;
      c.gameKey = key;
      const my = ++c.gameAsked;
      const b = bridgeOf(this);
      if (!b) return;
      Promise.resolve()
        .then(() => b.offlineSkinModel(name, version))
        .then((model) => {
          if (my === c.gameAsked && (model === 'slim' || model === 'wide')) this.setState({ skinGame: { key, model } });
        })
        .catch(() => {});
    },
    skinGameNote() {
      const acc = typeof this.currentAccount === 'function' ? this.currentAccount() : null;
      if (acc && acc.type === 'ms') return 'Аккаунт Microsoft: в игре виден скин из вашего профиля Minecraft.';
      if (!(this.state.opts && this.state.opts.offlineSkin)) return 'Показ скина в офлайн-игре выключен: «Настройки → Система и Лаунчер».';
      const entry = typeof this.currentEntry === 'function' ? this.currentEntry() : null;
      const name = acc ? acc.name : 'Player';
      const version = entry ? entry.name : '';
      this.askSkinGame(name, version);
      const g = this.state.skinGame;
      if (g && g.key === name + '\u0000' + version) {
        return `В игре («${version}», офлайн) модель ${g.model === 'slim' ? 'Slim' : 'Classic'}: для ника «${verbatim(name)}» её выбирает сама игра, скин подгоняется под неё.`;
      }
      return 'Скин попадёт в офлайн-игру через ресурс-пак — без модов.';
    },
  },
  vals(self) {
    const s = self.state;
    const c = skinCache(self);
    const f = c.fns;
    if (!f.open) {
      Object.assign(f, {
        open: () => self.openSkinDialog(),
        close: () => self.closeSkinDialog(),
        apply: () => self.applySkin(),
        def: () => self.defaultSkin(),
        classic: () => self.setSkinModel(false),
        slim: () => self.setSkinModel(true),
        stop: (e) => e.stopPropagation(),
        pick: (e) => {
          const file = e.currentTarget.files && e.currentTarget.files[0];
          if (file) self.readSkin(file);
          e.currentTarget.value = '';
        },
        over: (e) => {
          e.preventDefault();
          if (!self.state.dragOver) self.setState({ dragOver: true });
        },
        leave: () => self.setState({ dragOver: false }),
        drop: (e) => {
          e.preventDefault();
          e.stopPropagation();
          self.setState({ dragOver: false });
          const file = e.dataTransfer && e.dataTransfer.files && e.dataTransfer.files[0];
          if (file) self.readSkin(file);
        },
      });
    }
    const worn = s.skinKey === 'default' ? 'night' : s.skinKey;
    if (c.cardsKey !== worn) {
      c.cardsKey = worn;
      c.cards = SKIN_KEYS.map((key) => ({
        key,
        label: BUILTIN_SKINS[key].label,
        face: head(key, 10),
        on: worn === key,
        off: worn !== key,
        btnText: worn === key ? 'Надет ✓' : 'Надеть',
        cls: worn === key ? 'scard skin-card is-on' : 'scard skin-card',
        wear: () => self.wearSkin(key),
      }));
    }
    const slimNow = s.pendingSkin ? s.pendingSlim : s.skinModal ? s.pendingSlim : s.slim;
    if (!c.prev || c.prevSlim !== slimNow) {
      c.prevSlim = slimNow;
      c.prev = skinModel(slimNow, 6, false, { skinClass: 'skinprev' });
    }
    // A picked file's name is the player's; the others are the launcher's own words.
    const fileName = s.pendingName ? verbatim(s.pendingName) : s.skinKey === 'custom' ? 'Ваш сохранённый скин'
      : s.skinKey === 'default' || !Object.hasOwn(BUILTIN_SKINS, s.skinKey) ? 'Стандартный скин Ostrel' : BUILTIN_SKINS[s.skinKey].label;
    const texture = s.pendingSkin || s.skinUrl || DEFAULT_SKIN;
    return {
      skinCards: c.cards,
      openSkinDialog: f.open,
      skinModalOpen: !!s.skinModal,
      closeSkinDialog: f.close,
      applySkin: f.apply,
      defaultSkin: f.def,
      skinStop: f.stop,
      skinPick: f.pick,
      skinDragOver: f.over,
      skinDragLeave: f.leave,
      skinDrop: f.drop,
      dropCls: s.dragOver ? 'dropzone is-over' : 'dropzone',
      skinModelSlim: !!slimNow,
      pickClassic: f.classic,
      pickSlim: f.slim,
      classicCls: slimNow ? 'pick' : 'pick is-active',
      slimCls: slimNow ? 'pick is-active' : 'pick',
      skinPrevParts: c.prev,
      skinTexture: texture,
      skinFileName: fileName,
      skinModelLine: slimNow ? 'Slim · руки 3px · 64×64' : 'Classic · руки 4px · 64×64',
      skinErr: s.skinErr,
      hasSkinErr: !!s.skinErr,
      skinGameNote: s.skinModal ? self.skinGameNote() : '',
    };
  },
};
