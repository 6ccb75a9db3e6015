// The cosmetics screen and the worn items on the model (play screen included).
import { ITEMS, RARITY, CAPES, AURAS, auraFaces, capeFaces, hatFaces, wornSummary } from './items.js';
import { boxFaces } from '../../model/model.js';
import { lang } from '../../i18n/index.js';
import { rarityNames } from './cosmetics.rows.js';

export const SAVED_MS = 1800;
const sound = (self, name) => self.__env && self.__env.play && self.__env.play(name);

const CAPE_ORIGIN = { transformOrigin: '0px -66px -29px' };
const NO_ORIGIN = {};

// Faces per worn item, built once per item.
const built = new Map();
function once(key, make) {
  if (!built.has(key)) built.set(key, make());
  return built.get(key);
}

export function accessoriesFor(cos, part) {
  if (part === 'head' && cos.hat) {
    return { faces: once('hat:' + cos.hat, () => hatFaces(cos.hat, boxFaces)), anim: cos.hat === 'halo' ? 'halo-bob' : '', origin: NO_ORIGIN };
  }
  if (part === 'body' && (cos.cape || cos.aura)) {
    const cape = cos.cape && CAPES[cos.cape] ? once('cape:' + cos.cape, () => capeFaces(cos.cape, boxFaces)) : [];
    const aura = cos.aura && AURAS[cos.aura] ? once('aura:' + cos.aura, () => auraFaces(cos.aura)) : [];
    return { faces: [...cape, ...aura], anim: cape.length ? 'cape-sway' : '', origin: cape.length ? CAPE_ORIGIN : NO_ORIGIN };
  }
  return null;
}

const SWATCH = {
  crown: 'linear-gradient(180deg, #FFE58A, #E0A93A 60%, #B67A1E)',
  // Sized to the swatch's height, so the ring (70 % to 90 % of its radius, as worn) is never cut.
  halo: 'radial-gradient(circle closest-side, transparent 0 68%, #FFE08A 70%, #FFF4C7 80%, #FFE08A 90%, transparent 92%), #1B1F27',
  headphones: 'radial-gradient(circle at 28% 60%, #5BD07A 0 6px, #2A3038 7px 16px, transparent 17px), radial-gradient(circle at 72% 60%, #5BD07A 0 6px, #2A3038 7px 16px, transparent 17px), #1B1F27',
  cap: 'radial-gradient(circle at 50% 45%, #E9FBEF 0 5px, transparent 6px), linear-gradient(180deg, #3FAE5A, #2A8040 70%, #1D5C2E)',
};
function swatch(cat, id, on) {
  if (cat === 'cape') return { background: CAPES[id].outer, boxShadow: on && CAPES[id].glow !== 'none' ? CAPES[id].glow : 'none' };
  if (cat === 'hat') return { background: SWATCH[id] };
  const a = AURAS[id];
  const dots = a.colours.map((c, i) => `radial-gradient(circle at ${20 + i * 28}% ${35 + (i % 2) * 30}%, ${c} 0 ${Math.round(a.high / 2)}px, transparent ${Math.round(a.high / 2) + 1}px)`);
  return { background: `${dots.join(', ')}, radial-gradient(circle at 50% 120%, ${a.colours[0]}33, #11161D 70%)` };
}

const CATS = [['cape', 'Плащи'], ['hat', 'Аксессуары'], ['aura', 'Ауры']];
const none = () => ({ cape: null, hat: null, aura: null });

export default {
  fields: ['__cosTimer', '__cos'],
  uses: { app: ['cancelLater', 'later'] },
  state: () => ({ cosTab: 'cape', cosSaved: false }),
  methods: {
    modelAccessories(part) {
      return accessoriesFor(this.state.cos || none(), part);
    },
    wearCos(cat, id) {
      this.setState((s) => ({ cos: { ...s.cos, [cat]: s.cos[cat] === id ? null : id }, cosSaved: false }));
    },
    takeOffAll() {
      this.setState({ cos: none(), cosSaved: false });
    },
    saveCos() {
      this.setState((s) => ({ savedCos: { ...s.cos }, cosSaved: true }));
      sound(this, 'done');
      if (this.__cosTimer) this.cancelLater(this.__cosTimer);
      this.__cosTimer = this.later(() => {
        this.__cosTimer = null;
        this.setState({ cosSaved: false });
      }, SAVED_MS);
    },
  },
  vals(self) {
    const s = self.state;
    const c = self.__cos || (self.__cos = { key: null, items: null, tabs: null, fns: {} });
    const cos = s.cos || none();
    const key = `${s.cosTab}|${cos.cape}|${cos.hat}|${cos.aura}`;
    if (c.key !== key) {
      c.key = key;
      c.items = ITEMS[s.cosTab].map(([id, name, rarity]) => {
        const on = cos[s.cosTab] === id;
        return {
          id, name, on,
          rarity: lang() === 'en' ? rarityNames[rarity] || rarity : rarity,
          rarityStyle: { fontSize: '11px', fontWeight: '700', letterSpacing: '0.04em', color: RARITY[rarity] },
          cls: on ? 'cos-item is-on' : 'cos-item',
          pressed: on ? 'true' : 'false',
          state: on ? 'Надето · нажмите, чтобы снять' : 'Примерить',
          stateStyle: { fontSize: '11px', color: on ? '#7FD99A' : '#8A94A3' },
          swatch: swatch(s.cosTab, id, on),
          wear: () => self.wearCos(s.cosTab, id),
        };
      });
      c.tabs = CATS.map(([cat, label]) => ({
        cat, label, cls: s.cosTab === cat ? 'seg is-active' : 'seg', selected: s.cosTab === cat ? 'true' : 'false',
        go: () => self.setState({ cosTab: cat }),
      }));
    }
    if (!c.fns.off) c.fns = { off: () => self.takeOffAll(), save: () => self.saveCos() };
    return {
      cosTabs: c.tabs,
      cosItems: c.items,
      cosSummary: wornSummary(cos),
      cosOffAll: c.fns.off,
      cosSave: c.fns.save,
      cosSavedShown: !!s.cosSaved,
      cosCardStyle: { position: 'absolute', top: '0px', right: '0px', bottom: '0px', width: '58%', overflow: 'auto', boxSizing: 'border-box' },
    };
  },
};
