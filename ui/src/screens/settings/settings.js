// Settings: the window background, memory, Java and JVM arguments (tabs "bg" and "game").
import { toast } from '../../panels/toasts.js';
import { lang, plural } from '../../i18n/index.js';
import { ramScale, memoryNumbers, num1 } from './memory.js';
import { AIKAR, GLOBAL_AUTO, LOADING, PICK, javaFitNote, javaLabel, javaMajorOf, javaOptions, needsJava8, withJava, words } from '../../pure/java.js';
import { bridgeOf, patch } from '../../logic/index.js';
import { errorText } from '../../bridge/transport.js';

export const STOCK = '/assets/img/bg-shader-sunset.webp';
export const PRESETS = {
  graphite: ['Тёмно-серый', '#1C1F24'],
  obsidian: ['Обсидиан', '#110C1A'],
  deep: ['Глубокий синий', '#0B1830'],
  emerald: ['Изумрудный', '#0B2A20'],
};
export const DATA_LIMIT = 2200000;

const presetOf = (key) => (Object.hasOwn(PRESETS, key) ? key : 'obsidian');

// Only what the page made (a blob: address), a picture data address, or our assets.
const PICTURE = /^(blob:[^\s"'\\()]+|data:image\/(png|jpeg|webp|gif|avif|bmp);base64,[A-Za-z0-9+/]+={0,2}|\/assets\/[A-Za-z0-9._\-/]+)$/;
export const pictureUrl = (a) => (typeof a === 'string' && PICTURE.test(a) && !a.includes('..') ? `url("${a}")` : null);

// A typed colour paints only when the engine takes it as a colour, and only ever as
// the one property: "red; background-image: …" is not a colour.
export function paintableColour(text) {
  const t = String(text || '').trim();
  if (!t || /[;{}]/.test(t)) return null;
  const css = globalThis.CSS;
  if (css && typeof css.supports === 'function') return css.supports('color', t) ? t : null;
  return /^#([0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i.test(t) ? t : null;
}

// The layer and the overlay for the state.
export function backgroundOf(s) {
  const layer = {};
  const mode = s.bgMode;
  if (mode === 'color') {
    const c = paintableColour(s.bgColor);
    layer.backgroundImage = 'none';
    if (c) layer.backgroundColor = c;
  } else if (mode === 'preset') {
    layer.backgroundImage = 'none';
    layer.backgroundColor = PRESETS[presetOf(s.bgPreset)][1];
  } else if (mode === 'file' && s.bgFileUrl && s.bgFileType === 'video') {
    layer.backgroundImage = 'none';
    layer.backgroundColor = 'transparent';
  } else {
    const own = mode === 'file' ? pictureUrl(s.bgFileUrl) : null;
    layer.backgroundImage = own || `url("${STOCK}")`;
  }
  const a = (Math.max(0, Math.min(85, Number(s.bgDim) || 0)) / 100).toFixed(2);
  const blur = Math.max(0, Math.min(24, Number(s.bgBlur) || 0));
  const dim = { background: `rgba(10,15,20,${a})`, backdropFilter: `blur(${blur}px)`, WebkitBackdropFilter: `blur(${blur}px)` };
  return { layer, dim };
}

export function bgCaption(s) {
  if (s.bgMode === 'file') return ['Ваш фон', s.bgFileName || 'Файл с компьютера'];
  if (s.bgMode === 'color') return ['Свой цвет', s.bgColor];
  if (s.bgMode === 'preset') return PRESETS[presetOf(s.bgPreset)];
  return ['Закат', 'Встроенный фон лаунчера'];
}

const env = (self) => self.__env || {};

export default {
  fields: ['__bg', '__bgObjectUrl', '__setc'],
  uses: { store: ['loadMemory', 'ramNow', 'setRam'], system: ['loadUsage'] },
  state: () => ({
    settingsTab: 'bg',
    bgFileUrl: '',
    bgFileType: '',
    javaList: null,
    javaBusy: false,
  }),
  methods: {
    loadSettingsTab() {
      if (!bridgeOf(this)) return;
      this.loadMemory();
      this.loadJava(false);
      if (this.state.settingsTab === 'sys') this.loadUsage();
    },
    setSettingsTab(tab) {
      this.setState({ settingsTab: tab });
      if (!bridgeOf(this)) return;
      if (tab === 'game') this.loadJava(false);
      if (tab === 'sys') this.loadUsage();
    },
    backgroundStyles() {
      const s = this.state;
      const key = [s.bgMode, s.bgColor, s.bgPreset, s.bgBlur, s.bgDim, s.bgFileUrl, s.bgFileType].join('|');
      if (!this.__bg || this.__bg.key !== key) this.__bg = { key, value: backgroundOf(s) };
      return this.__bg.value;
    },
    // A chosen file: shown at once; a small picture is also kept as a data address.
    chooseBgFile(file, input) {
      if (!file) return;
      const isVideo = String(file.type || '').startsWith('video/');
      const url = globalThis.URL.createObjectURL(file);
      if (this.__bgObjectUrl) globalThis.URL.revokeObjectURL(this.__bgObjectUrl);
      this.__bgObjectUrl = url;
      this.setState({ bgMode: 'file', bgFileUrl: url, bgFileType: isVideo ? 'video' : 'image', bgFileName: file.name || '', bgFileData: '' });
      if (!isVideo && file.size < DATA_LIMIT) {
        const reader = new globalThis.FileReader();
        reader.onload = () => {
          if (this.__bgObjectUrl === url && typeof reader.result === 'string') this.setState({ bgFileData: reader.result });
        };
        reader.readAsDataURL(file);
      }
      if (input) input.value = '';
    },
    resetBackground() {
      this.setState({ bgMode: 'image', bgBlur: 8, bgDim: 55, bgFileUrl: '', bgFileType: '', bgFileName: '', bgFileData: '' });
    },
    async loadJava(force) {
      const b = bridgeOf(this);
      if (!b || this.state.javaBusy || (!force && this.state.javaList)) return;
      this.setState({ javaBusy: true });
      let list = [];
      try {
        const got = await b.listJava();
        list = Array.isArray(got) ? got : [];
      } catch {
        list = [];
      }
      this.setState({ javaList: list, javaBusy: false });
    },
    async pickJava() {
      const b = bridgeOf(this);
      let path;
      try {
        path = await b.pickJavaFile();
      } catch {
        return null;
      }
      if (!path) return null;
      try {
        const entry = await b.checkJava(path);
        patch(this, 'javaList', (list) => withJava(list, entry));
        return entry;
      } catch (e) {
        toast(errorText(e), { kind: 'error', title: 'Это не Java' });
        return null;
      }
    },
    // The one handler of every Java choice; set receives the path.
    async chooseJava(value, set) {
      if (value === LOADING) return;
      if (value === PICK) {
        const entry = await this.pickJava();
        if (entry) set(entry.path);
        else this.setState({});
        return;
      }
      set(value);
    },
    javaLabel(path) {
      const e = (this.state.javaList || []).find((j) => j.path === path);
      return e ? javaLabel(e) : path;
    },
    javaOptions(state, current, autoLabel) {
      return javaOptions(state.javaList, current, autoLabel);
    },
    javaMajorOf(path) {
      return javaMajorOf(this.state.javaList, path);
    },
    javaFitNote(version, major) {
      return javaFitNote(version, major);
    },
    needsJava8(version) {
      return needsJava8(version);
    },
    ramScale(max) {
      return ramScale(max);
    },
  },
  vals(self) {
    const s = self.state;
    const tabs = ['bg', 'game', 'sys'].map((t, i) => ({
      key: t,
      label: ['Кастомизация фона', 'Игра и Графика', 'Система и Лаунчер'][i],
      cls: s.settingsTab === t ? 'seg is-active' : 'seg',
      sel: s.settingsTab === t ? 'true' : 'false',
      go: () => self.setSettingsTab(t),
    }));
    const [bgTitle, bgLine] = bgCaption(s);
    const colour = paintableColour(s.bgColor);
    const box = (o, extra) => ({ ...extra, ...o });
    const THUMB = { display: 'block', width: '100%', height: '100%', borderRadius: '9px' };
    const KIND_SW = { width: '100%', height: '44px', borderRadius: '8px', border: '1px solid rgba(255, 255, 255, 0.1)' };
    const PRESET_SW = { width: '28px', height: '28px', flex: 'none', borderRadius: '8px', border: '1px solid rgba(255, 255, 255, 0.14)' };
    const thumbFill =
      s.bgMode === 'color'
        ? { background: colour || 'transparent' }
        : s.bgMode === 'preset'
          ? { background: PRESETS[presetOf(s.bgPreset)][1] }
          : s.bgMode === 'file' && s.bgFileType === 'video'
            ? { background: '#11161D' }
            : { backgroundImage: (s.bgMode === 'file' && pictureUrl(s.bgFileUrl)) || `url("${STOCK}")`, backgroundSize: 'cover', backgroundPosition: 'center' };
    const kinds = [
      ['image', 'Закат (шейдеры)', { backgroundImage: `url("${STOCK}")`, backgroundSize: 'cover', backgroundPosition: 'center' }],
      ['color', 'Свой цвет', { background: colour || '#14202B' }],
      ['preset', 'Тёмные пресеты', { background: 'linear-gradient(135deg, #1C1F24, #110C1A 40%, #0B1830 70%, #0B2A20)' }],
    ].map(([mode, label, sw]) => ({
      label,
      sw: box(sw, KIND_SW),
      cls: s.bgMode === mode ? 'pick is-active' : 'pick',
      checked: s.bgMode === mode ? 'true' : 'false',
      pick: () => self.setState({ bgMode: mode }),
    }));
    const presets = Object.entries(PRESETS).map(([key, [name, hex]]) => ({
      name,
      hex,
      sw: box({ background: hex }, PRESET_SW),
      cls: presetOf(s.bgPreset) === key ? 'pick pick-row is-active' : 'pick pick-row',
      checked: presetOf(s.bgPreset) === key ? 'true' : 'false',
      pick: () => self.setState({ bgPreset: key }),
    }));
    const ram = self.ramNow();
    const mark = lang() === 'en' ? '.' : ',';
    const m = memoryNumbers({ mem: s.mem, ram, ramClamped: s.ramClamped, mark });
    const jvmN = words(s.jvm).length;
    return {
      setTabs: tabs,
      set_bg: s.settingsTab === 'bg',
      set_game: s.settingsTab === 'game',
      set_sys: s.settingsTab === 'sys',
      bgTitle,
      bgLine,
      bgThumb: box(thumbFill, THUMB),
      bgKinds: kinds,
      bgIsColor: s.bgMode === 'color',
      bgIsPreset: s.bgMode === 'preset',
      bgPresets: presets,
      bgColorText: s.bgColor,
      bgColorPick: /^#[0-9a-fA-F]{6}$/.test(s.bgColor) ? s.bgColor : '#14202B',
      onBgColor: (e) => self.setState({ bgColor: e.currentTarget.value }),
      bgBlur: s.bgBlur,
      bgDim: s.bgDim,
      onBgBlur: (e) => self.setState({ bgBlur: Number(e.currentTarget.value) }),
      onBgDim: (e) => self.setState({ bgDim: Number(e.currentTarget.value) }),
      onBgFile: (e) => self.chooseBgFile(e.currentTarget.files && e.currentTarget.files[0], e.currentTarget),
      resetBg: () => self.resetBackground(),
      bgVideoOn: s.bgMode === 'file' && s.bgFileType === 'video' && !!s.bgFileUrl && String(s.bgFileUrl).startsWith('blob:'),
      bgVideoSrc: s.bgFileUrl,
      // memory
      ramText: num1(ram, mark) + ' ГБ',
      ramValue: ram,
      ramMax: s.ramMax,
      ramMarks: ramScale(s.ramMax).map((k) => ({ ...k, style: { left: k.left } })),
      onRam: (e) => self.setRam(e.currentTarget.value),
      memTotal: m.total,
      memSysStyle: { width: m.systemWidth, background: 'rgba(255, 255, 255, 0.22)' },
      memGameStyle: { width: m.gameWidth, background: m.gameColour },
      memGameSw: { background: m.gameColour },
      memBarLabel: m.barLabel,
      memHint: m.hint,
      memHintStyle: { color: m.tone, fontSize: '12px', lineHeight: 1.4 },
      // java
      javaOpts: javaOptions(s.javaList, s.javaPath, GLOBAL_AUTO),
      javaValue: s.javaPath,
      onJava: (e) => self.chooseJava(e.currentTarget.value, (p) => self.setState({ javaPath: p })),
      javaNote: s.javaPath
        ? 'Если эта Java не подходит версии игры (например, Java 17 для 1.16.5), лаунчер сам запустит подходящую Java от Mojang и предупредит.'
        : 'Для каждой версии скачивается нужная Java от Mojang: 8 для 1.16.5 и старше, 17 или 21 для новых.',
      jvmText: s.jvm,
      jvmCount: jvmN + ' ' + plural(jvmN, 'флаг', 'флага', 'флагов'),
      onJvm: (e) => self.setState({ jvm: e.currentTarget.value }),
      setAikar: () => self.setState({ jvm: AIKAR }),
      jvmAikar: String(s.jvm || '').trim() === AIKAR,
    };
  },
};
