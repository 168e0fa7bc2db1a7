using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Linq;
using System.Text;
using UnityEditor;
using UnityEditor.AssetImporters;
using UnityEditor.SceneManagement;
using UnityEngine;
using UnityEngine.SceneManagement;
using Object = UnityEngine.Object;

namespace TakeforgeImport
{
    /// <summary>
    /// A minimal JSON reader. JsonUtility cannot read the clip's flat number arrays of
    /// unknown length inside lists of objects, so the clip is read into plain values:
    /// Dictionary&lt;string, object&gt;, List&lt;object&gt;, double, string, bool and null.
    /// </summary>
    public static class TakeforgeJson
    {
        public static object Parse(string text)
        {
            var reader = new Reader(text);
            reader.SkipSpace();
            var value = reader.Value();
            reader.SkipSpace();
            if (!reader.AtEnd) throw reader.Error("unexpected text after the value");
            return value;
        }

        sealed class Reader
        {
            readonly string s;
            int i;

            public Reader(string text) { s = text ?? ""; }

            public bool AtEnd { get { return i >= s.Length; } }

            public FormatException Error(string what)
            {
                return new FormatException(what + " at character " + i);
            }

            public void SkipSpace()
            {
                while (i < s.Length && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) i++;
            }

            public object Value()
            {
                if (AtEnd) throw Error("unexpected end of text");
                char c = s[i];
                if (c == '{') return Obj();
                if (c == '[') return Arr();
                if (c == '"') return Str();
                if (c == '-' || (c >= '0' && c <= '9')) return Num();
                if (Word("true")) return true;
                if (Word("false")) return false;
                if (Word("null")) return null;
                throw Error("unexpected character '" + c + "'");
            }

            bool Word(string w)
            {
                if (string.CompareOrdinal(s, i, w, 0, w.Length) != 0) return false;
                i += w.Length;
                return true;
            }

            void Expect(char c)
            {
                if (AtEnd || s[i] != c) throw Error("expected '" + c + "'");
                i++;
            }

            Dictionary<string, object> Obj()
            {
                var o = new Dictionary<string, object>();
                i++;
                SkipSpace();
                if (!AtEnd && s[i] == '}') { i++; return o; }
                while (true)
                {
                    SkipSpace();
                    if (AtEnd || s[i] != '"') throw Error("expected a member name");
                    string key = Str();
                    SkipSpace();
                    Expect(':');
                    SkipSpace();
                    o[key] = Value();
                    SkipSpace();
                    if (!AtEnd && s[i] == ',') { i++; continue; }
                    Expect('}');
                    return o;
                }
            }

            List<object> Arr()
            {
                var a = new List<object>();
                i++;
                SkipSpace();
                if (!AtEnd && s[i] == ']') { i++; return a; }
                while (true)
                {
                    SkipSpace();
                    a.Add(Value());
                    SkipSpace();
                    if (!AtEnd && s[i] == ',') { i++; continue; }
                    Expect(']');
                    return a;
                }
            }

            string Str()
            {
                i++;
                var sb = new StringBuilder();
                while (true)
                {
                    if (AtEnd) throw Error("unterminated string");
                    char c = s[i++];
                    if (c == '"') return sb.ToString();
                    if (c != '\\') { sb.Append(c); continue; }
                    if (AtEnd) throw Error("unterminated string");
                    char e = s[i++];
                    switch (e)
                    {
                        case '"': sb.Append('"'); break;
                        case '\\': sb.Append('\\'); break;
                        case '/': sb.Append('/'); break;
                        case 'b': sb.Append('\b'); break;
                        case 'f': sb.Append('\f'); break;
                        case 'n': sb.Append('\n'); break;
                        case 'r': sb.Append('\r'); break;
                        case 't': sb.Append('\t'); break;
                        case 'u':
                            int code;
                            if (i + 4 > s.Length || !int.TryParse(s.Substring(i, 4), NumberStyles.AllowHexSpecifier, CultureInfo.InvariantCulture, out code))
                                throw Error("bad \\u escape");
                            sb.Append((char)code);
                            i += 4;
                            break;
                        default: throw Error("bad escape '\\" + e + "'");
                    }
                }
            }

            double Num()
            {
                int start = i;
                if (s[i] == '-') i++;
                while (i < s.Length && "0123456789+-.eE".IndexOf(s[i]) >= 0) i++;
                double d;
                if (!double.TryParse(s.Substring(start, i - start), NumberStyles.Float, CultureInfo.InvariantCulture, out d))
                    throw Error("bad number");
                return d;
            }
        }
    }

    /// <summary>A baked Takeforge clip as read from a .tfanim file. Missing members read as empty or zero.</summary>
    public sealed class TakeforgeClip
    {
        public const string Format = "takeforge.anim/1";

        public sealed class Bone
        {
            public string path = "", name = "", root = "";
            // Each present only when the file gives exactly 4 (rotation) or 3 (position) numbers.
            public Quaternion? restRot, modelRot, bindRot;
            public Vector3? restPos, modelPos, bindPos;
        }

        public sealed class HumanEntry
        {
            public string human = "";
            public int bone;
        }

        public sealed class PosTrack
        {
            public int bone;
            public float[] data = new float[0];
            public float[] model = new float[0];
        }

        public sealed class Label
        {
            public string label = "", note = "", origin = "", hand = "";
            public int f0, f1;
            public double t, tEnd;
        }

        public sealed class ContactSpan
        {
            public string foot = "";
            public int f0, f1;
        }

        public string format = "", name = "", character = "", modelRoot = "", sourceJson = "";
        public double frameTime, fps;
        public int frames, firstSourceFrame, bindFromSkin;
        public List<Bone> bones = new List<Bone>();
        public List<HumanEntry> humanMap = new List<HumanEntry>();
        public float[] rot = new float[0];
        public float[] check = new float[0];
        public List<PosTrack> pos = new List<PosTrack>();
        public List<string> checkJoints = new List<string>();
        public List<string> checkSlots = new List<string>();
        public List<Label> labels = new List<Label>();
        public List<ContactSpan> contacts = new List<ContactSpan>();

        /// <summary>Reads a clip; throws FormatException with the reader's message when the text is not JSON.</summary>
        public static TakeforgeClip Parse(string json)
        {
            var root = TakeforgeJson.Parse(json) as Dictionary<string, object>;
            if (root == null) throw new FormatException("the file is not a JSON object");
            var clip = new TakeforgeClip
            {
                format = Text(root, "format"),
                name = Text(root, "name"),
                character = Text(root, "character"),
                modelRoot = Text(root, "modelRoot"),
                sourceJson = Text(root, "sourceJson"),
                frameTime = Number(root, "frameTime"),
                fps = Number(root, "fps"),
                frames = Int(root, "frames"),
                firstSourceFrame = Int(root, "firstSourceFrame"),
                bindFromSkin = Int(root, "bindFromSkin"),
                rot = Numbers(root, "rot"),
                check = Numbers(root, "check"),
                checkJoints = Texts(root, "checkJoints"),
                checkSlots = Texts(root, "checkSlots"),
            };
            foreach (var o in Objects(root, "bones"))
            {
                clip.bones.Add(new Bone
                {
                    path = Text(o, "path"),
                    name = Text(o, "name"),
                    root = Text(o, "root"),
                    restRot = Quat(o, "restRot"),
                    restPos = Vec(o, "restPos"),
                    modelRot = Quat(o, "modelRot"),
                    modelPos = Vec(o, "modelPos"),
                    bindRot = Quat(o, "bindRot"),
                    bindPos = Vec(o, "bindPos"),
                });
            }
            foreach (var o in Objects(root, "humanMap"))
                clip.humanMap.Add(new HumanEntry { human = Text(o, "human"), bone = Int(o, "bone") });
            foreach (var o in Objects(root, "pos"))
                clip.pos.Add(new PosTrack { bone = Int(o, "bone"), data = Numbers(o, "data"), model = Numbers(o, "model") });
            foreach (var o in Objects(root, "labels"))
            {
                clip.labels.Add(new Label
                {
                    label = Text(o, "label"),
                    note = Text(o, "note"),
                    origin = Text(o, "origin"),
                    hand = Text(o, "hand"),
                    f0 = Int(o, "f0"),
                    f1 = Int(o, "f1"),
                    t = Number(o, "t"),
                    tEnd = Number(o, "tEnd"),
                });
            }
            foreach (var o in Objects(root, "contacts"))
                clip.contacts.Add(new ContactSpan { foot = Text(o, "foot"), f0 = Int(o, "f0"), f1 = Int(o, "f1") });
            return clip;
        }

        /// <summary>The error that refuses the clip, or null when it can be imported.</summary>
        public string Problem()
        {
            if (format != Format || bones.Count == 0 || rot.Length == 0)
                return "Takeforge: unknown format (expected takeforge.anim/1)";
            if (frames < 1 || rot.Length != (long)frames * bones.Count * 4)
                return "Takeforge: " + frames + " frames x " + bones.Count + " bones does not match the rotation data";
            return null;
        }

        /// <summary>Local rotation of bone b in frame k (Unity's frame).</summary>
        public Quaternion Rot(int k, int b)
        {
            int i = (k * bones.Count + b) * 4;
            return new Quaternion(rot[i], rot[i + 1], rot[i + 2], rot[i + 3]);
        }

        public static Vector3 Triple(float[] values, int index)
        {
            return new Vector3(values[index * 3], values[index * 3 + 1], values[index * 3 + 2]);
        }

        static string Text(Dictionary<string, object> o, string key)
        {
            object v;
            return o.TryGetValue(key, out v) && v is string ? (string)v : "";
        }

        static double Number(Dictionary<string, object> o, string key)
        {
            object v;
            return o.TryGetValue(key, out v) && v is double ? (double)v : 0;
        }

        static int Int(Dictionary<string, object> o, string key)
        {
            double d = Number(o, key);
            return d >= int.MaxValue ? int.MaxValue : d <= int.MinValue ? int.MinValue : (int)d;
        }

        static float[] Numbers(Dictionary<string, object> o, string key)
        {
            object v;
            var list = o.TryGetValue(key, out v) ? v as List<object> : null;
            if (list == null) return new float[0];
            var result = new float[list.Count];
            for (int i = 0; i < list.Count; i++)
            {
                if (!(list[i] is double)) return new float[0];
                result[i] = (float)(double)list[i];
            }
            return result;
        }

        static List<string> Texts(Dictionary<string, object> o, string key)
        {
            object v;
            var list = o.TryGetValue(key, out v) ? v as List<object> : null;
            return list == null ? new List<string>() : list.Select(x => x as string ?? "").ToList();
        }

        static IEnumerable<Dictionary<string, object>> Objects(Dictionary<string, object> o, string key)
        {
            object v;
            var list = o.TryGetValue(key, out v) ? v as List<object> : null;
            return list == null ? Enumerable.Empty<Dictionary<string, object>>() : list.OfType<Dictionary<string, object>>();
        }

        static Quaternion? Quat(Dictionary<string, object> o, string key)
        {
            var n = Numbers(o, key);
            return n.Length == 4 ? new Quaternion(n[0], n[1], n[2], n[3]) : (Quaternion?)null;
        }

        static Vector3? Vec(Dictionary<string, object> o, string key)
        {
            var n = Numbers(o, key);
            return n.Length == 3 ? new Vector3(n[0], n[1], n[2]) : (Vector3?)null;
        }
    }

    /// <summary>Bone and muscle names as the importer matches and writes them.</summary>
    public static class TakeforgeNames
    {
        static readonly string[] Digits = { "Thumb", "Index", "Middle", "Ring", "Little" };

        /// <summary>Letters and digits only, lower case: "Left_Arm.001" and "leftarm001" match.</summary>
        public static string Norm(string s)
        {
            var sb = new StringBuilder(s.Length);
            foreach (char c in s)
                if (char.IsLetterOrDigit(c)) sb.Append(char.ToLowerInvariant(c));
            return sb.ToString();
        }

        public static string NormPath(string path)
        {
            return string.Join("/", path.Split('/').Select(Norm).ToArray());
        }

        /// <summary>
        /// The clip curve attribute of a muscle: finger muscles ("Left Thumb 1 Stretched") are
        /// animated as "LeftHand.Thumb.1 Stretched"; every other muscle under its own name.
        /// </summary>
        public static string MuscleAttribute(string muscle)
        {
            var parts = muscle.Split(' ');
            if (parts.Length == 4 && (parts[0] == "Left" || parts[0] == "Right") && Array.IndexOf(Digits, parts[1]) >= 0
                && parts[2].Length == 1 && char.IsDigit(parts[2][0]) && (parts[3] == "Stretched" || parts[3] == "Spread"))
                return parts[0] + "Hand." + parts[1] + "." + parts[2] + " " + parts[3];
            return muscle;
        }
    }

    /// <summary>Curves with one key per frame, interpolated linearly between keys.</summary>
    public static class TakeforgeCurves
    {
        public static Keyframe[] LinearKeys(float[] times, float[] values)
        {
            int n = times.Length;
            var slopes = new float[Math.Max(0, n - 1)];
            for (int i = 0; i + 1 < n; i++) slopes[i] = (values[i + 1] - values[i]) / (times[i + 1] - times[i]);
            var keys = new Keyframe[n];
            for (int i = 0; i < n; i++)
            {
                float inSlope = i > 0 ? slopes[i - 1] : n > 1 ? slopes[0] : 0;
                float outSlope = i + 1 < n ? slopes[i] : n > 1 ? slopes[n - 2] : 0;
                keys[i] = new Keyframe(times[i], values[i], inSlope, outSlope);
            }
            return keys;
        }

        public static AnimationCurve Linear(float[] times, float[] values)
        {
            return new AnimationCurve(LinearKeys(times, values));
        }
    }

    /// <summary>Relations between the file's bones, by their paths.</summary>
    public static class TakeforgeBones
    {
        /// <summary>
        /// Each bone's file parent: the nearest ancestor path that is a bone's path (the last bone
        /// with that path), and for a top-level path the bone at "" when there is another one; else -1.
        /// </summary>
        public static int[] FileParents(IList<string> paths)
        {
            var byPath = new Dictionary<string, int>();
            for (int b = 0; b < paths.Count; b++) byPath[paths[b]] = b;
            var parents = new int[paths.Count];
            for (int b = 0; b < paths.Count; b++)
            {
                parents[b] = -1;
                string p = paths[b];
                int cut = p.LastIndexOf('/');
                while (cut >= 0)
                {
                    p = p.Substring(0, cut);
                    int found;
                    if (byPath.TryGetValue(p, out found)) { parents[b] = found; break; }
                    cut = p.LastIndexOf('/');
                }
                int top;
                if (parents[b] < 0 && paths[b].IndexOf('/') < 0 && byPath.TryGetValue("", out top) && top != b)
                    parents[b] = top;
            }
            return parents;
        }

        /// <summary>Bone indices ordered by path depth (0 for ""), so parents come before children.</summary>
        public static int[] DepthOrder(IList<string> paths)
        {
            return Enumerable.Range(0, paths.Count)
                .OrderBy(b => paths[b].Length == 0 ? 0 : paths[b].Split('/').Length)
                .ToArray();
        }
    }

    /// <summary>The clip's regions and foot contacts cut to its baked frames.</summary>
    public static class TakeforgeLabelRange
    {
        public static List<TakeforgeLabels.Region> Regions(TakeforgeClip clip, float dt)
        {
            int s = clip.firstSourceFrame, last = clip.frames - 1;
            var regions = new List<TakeforgeLabels.Region>();
            foreach (var l in clip.labels)
            {
                if (l.f1 < s || l.f0 > s + last) continue;
                int start = Mathf.Clamp(l.f0 - s, 0, last), end = Mathf.Clamp(l.f1 - s, 0, last);
                regions.Add(new TakeforgeLabels.Region
                {
                    label = l.label,
                    startFrame = start,
                    endFrame = end,
                    startTime = start * dt,
                    endTime = end * dt,
                    note = l.note,
                    origin = l.origin,
                    hand = l.hand,
                });
            }
            return regions;
        }

        public static List<TakeforgeLabels.Contact> Contacts(TakeforgeClip clip)
        {
            int s = clip.firstSourceFrame, last = clip.frames - 1;
            var contacts = new List<TakeforgeLabels.Contact>();
            foreach (var c in clip.contacts)
            {
                if (c.f1 < s || c.f0 > s + last) continue;
                contacts.Add(new TakeforgeLabels.Contact
                {
                    foot = c.foot,
                    startFrame = Mathf.Clamp(c.f0 - s, 0, last),
                    endFrame = Mathf.Clamp(c.f1 - s, 0, last),
                });
            }
            return contacts;
        }
    }

    /// <summary>Percentiles, length fits and the report's number texts.</summary>
    public static class TakeforgeStats
    {
        /// <summary>The sorted values' element at min(n - 1, round(q (n - 1))); NaN for no values.</summary>
        public static float Percentile(IEnumerable<float> values, float q)
        {
            var sorted = values.OrderBy(v => v).ToList();
            if (sorted.Count == 0) return float.NaN;
            int n = sorted.Count;
            return sorted[Math.Min(n - 1, (int)Math.Floor(q * (n - 1) + 0.5))];
        }

        public static float Max(IEnumerable<float> values)
        {
            var list = values.ToList();
            return list.Count == 0 ? float.NaN : list.Max();
        }

        /// <summary>Median ratio and the 90th-percentile deviation of the ratios from it.</summary>
        public static void LengthFit(IList<float> ratios, out float ratio, out float err)
        {
            ratio = 1;
            err = float.PositiveInfinity;
            if (ratios.Count == 0) return;
            var sorted = ratios.OrderBy(r => r).ToList();
            float median = sorted[sorted.Count / 2];
            ratio = median;
            err = Percentile(sorted.Select(r => Mathf.Abs(r / median - 1)), 0.9f);
        }

        /// <summary>At most `decimals` decimals, trailing zeros dropped.</summary>
        public static string Upto(double value, int decimals)
        {
            if (double.IsNaN(value)) return "NaN";
            if (double.IsInfinity(value)) return value > 0 ? "Infinity" : "-Infinity";
            return value.ToString("0." + new string('#', decimals), CultureInfo.InvariantCulture);
        }

        public static string Fixed(double value, int decimals)
        {
            return value.ToString("F" + decimals, CultureInfo.InvariantCulture);
        }
    }

    /// <summary>Where each file bone lives on a model, and how the model's proportions compare with the file's.</summary>
    public sealed class TakeforgeBinding
    {
        public Transform[] bones;
        public int bound, boundByName, boundBySlot, needed;
        public float lengthRatio = 1;
        public float lengthErr = float.PositiveInfinity;

        public static string RelativePath(Transform t, Transform root)
        {
            var parts = new List<string>();
            for (var x = t; x != null && x != root; x = x.parent) parts.Add(x.name);
            parts.Reverse();
            return string.Join("/", parts.ToArray());
        }

        public static TakeforgeBinding Bind(TakeforgeClip clip, int[] parents, Transform root, Avatar avatar)
        {
            var binding = new TakeforgeBinding { bones = new Transform[clip.bones.Count] };
            var byNormPath = new Dictionary<string, Transform>();
            var byName = new Dictionary<string, Transform>();
            var byNormName = new Dictionary<string, Transform>();
            var normNameCount = new Dictionary<string, int>();
            foreach (var t in root.GetComponentsInChildren<Transform>(true))
            {
                if (t == root) continue;
                byNormPath[TakeforgeNames.NormPath(RelativePath(t, root))] = t;
                if (!byName.ContainsKey(t.name)) byName[t.name] = t;
                string n = TakeforgeNames.Norm(t.name);
                byNormName[n] = t;
                int count;
                normNameCount.TryGetValue(n, out count);
                normNameCount[n] = count + 1;
            }
            var used = new HashSet<Transform>();
            for (int b = 0; b < clip.bones.Count; b++)
            {
                var bone = clip.bones[b];
                if (bone.path.Length == 0) continue;
                binding.needed++;
                Transform t = root.Find(bone.path);
                if (t == null) byNormPath.TryGetValue(TakeforgeNames.NormPath(bone.path), out t);
                if (t == null) byName.TryGetValue(bone.name, out t);
                string normName = TakeforgeNames.Norm(bone.name);
                int count;
                if (t == null && normNameCount.TryGetValue(normName, out count) && count == 1) t = byNormName[normName];
                if (t == null) continue;
                binding.bones[b] = t;
                used.Add(t);
                binding.boundByName++;
            }
            if (avatar != null && avatar.isHuman && clip.humanMap.Count > 0)
            {
                var humanToBone = new Dictionary<string, string>();
                foreach (var hb in avatar.humanDescription.human) humanToBone[TakeforgeNames.Norm(hb.humanName)] = hb.boneName;
                foreach (var entry in clip.humanMap)
                {
                    if (entry.bone < 0 || entry.bone >= clip.bones.Count || binding.bones[entry.bone] != null) continue;
                    string boneName;
                    Transform t;
                    if (!humanToBone.TryGetValue(TakeforgeNames.Norm(entry.human), out boneName)) continue;
                    if (!byName.TryGetValue(boneName, out t) || used.Contains(t)) continue;
                    binding.bones[entry.bone] = t;
                    used.Add(t);
                    binding.boundBySlot++;
                }
            }
            binding.bound = binding.boundByName + binding.boundBySlot;

            if (clip.bones.Count > 0 && clip.bones[0].modelPos.HasValue)
            {
                var ratios = new List<float>();
                for (int b = 0; b < clip.bones.Count; b++)
                {
                    int p = parents[b];
                    if (binding.bones[b] == null || p < 0 || binding.bones[p] == null) continue;
                    if (!clip.bones[b].modelPos.HasValue || !clip.bones[p].modelPos.HasValue) continue;
                    float lf = Vector3.Distance(clip.bones[b].modelPos.Value, clip.bones[p].modelPos.Value);
                    float lu = Vector3.Distance(root.InverseTransformPoint(binding.bones[b].position),
                        root.InverseTransformPoint(binding.bones[p].position));
                    if (lf > 0.02f && lu > 1e-5f) ratios.Add(lu / lf);
                }
                TakeforgeStats.LengthFit(ratios, out binding.lengthRatio, out binding.lengthErr);
            }
            return binding;
        }
    }

    /// <summary>The skin bind pose of every transform below a model root, in the root's space.</summary>
    public static class TakeforgeModelBind
    {
        public static Dictionary<Transform, Matrix4x4> Compute(Transform root, HashSet<Transform> skinBones)
        {
            var binds = new Dictionary<Transform, Matrix4x4>();
            var worldToRoot = root.worldToLocalMatrix;
            var renderers = root.GetComponentsInChildren<SkinnedMeshRenderer>(true)
                .OrderByDescending(r => r.bones == null ? 0 : r.bones.Length);
            foreach (var r in renderers)
            {
                var mesh = r.sharedMesh;
                var bones = r.bones;
                if (mesh == null || bones == null) continue;
                var bindposes = mesh.bindposes;
                if (bindposes.Length != bones.Length) continue;
                var placement = worldToRoot * r.transform.localToWorldMatrix;
                for (int i = 0; i < bones.Length; i++)
                {
                    if (bones[i] == null) continue;
                    if (skinBones != null) skinBones.Add(bones[i]);
                    if (!binds.ContainsKey(bones[i])) binds[bones[i]] = placement * bindposes[i].inverse;
                }
            }
            foreach (var t in root.GetComponentsInChildren<Transform>(true))
            {
                if (binds.ContainsKey(t)) continue;
                Matrix4x4 parentBind;
                if (t != root && t.parent != null && binds.TryGetValue(t.parent, out parentBind))
                    binds[t] = parentBind * Matrix4x4.TRS(t.localPosition, t.localRotation, t.localScale);
                else
                    binds[t] = worldToRoot * t.localToWorldMatrix;
            }
            return binds;
        }

        public static Quaternion Rotation(Matrix4x4 m)
        {
            return Quaternion.LookRotation(m.GetColumn(2), m.GetColumn(1));
        }

        public static Vector3 Position(Matrix4x4 m)
        {
            return m.GetColumn(3);
        }
    }

    /// <summary>
    /// Poses a model's bound transforms as the clip's frames: an exact copy of the local rotations when
    /// the model's rest equals the file's, otherwise a model-space mapping relative to both rests.
    /// </summary>
    public sealed class TakeforgeClipPose
    {
        readonly TakeforgeClip clip;
        readonly int[] parents, order;
        readonly Transform root;
        readonly TakeforgeBinding binding;
        readonly int F, B;
        readonly Quaternion[] ownRefRot, staticParent, fileRefRot, fileModel;
        readonly Vector3[] ownRefPos, restLocal, fileRefPos;
        readonly Dictionary<int, TakeforgeClip.PosTrack> tracks = new Dictionary<int, TakeforgeClip.PosTrack>();

        public readonly bool exact, haveModelRest, haveBind;
        /// <summary>Largest rest rotation (degrees) and position (metres) difference over the bound bones.</summary>
        public readonly float restDeg, restDist;
        /// <summary>How well the two reference poses agree after mapping (cm, degrees); 0 for an exact copy.</summary>
        public readonly float refPosCm, refDeg;
        public readonly float posScale;
        /// <summary>Per check joint, the transform it is measured on, or null.</summary>
        public readonly Transform[] checkTransforms;

        public static bool HasModelRest(TakeforgeClip clip)
        {
            return clip.bones.All(b => b.modelRot.HasValue && b.modelPos.HasValue);
        }

        public static bool HasBind(TakeforgeClip clip)
        {
            return HasModelRest(clip) && clip.bones.All(b => b.bindRot.HasValue && b.bindPos.HasValue);
        }

        /// <summary>Compares the rests and prepares the mapping; a model that is not an exact copy is put in its bind pose.</summary>
        public TakeforgeClipPose(TakeforgeClip clip, int[] parents, int[] order, Transform root, TakeforgeBinding binding)
        {
            this.clip = clip;
            this.parents = parents;
            this.order = order;
            this.root = root;
            this.binding = binding;
            F = clip.frames;
            B = clip.bones.Count;
            ownRefRot = new Quaternion[B];
            ownRefPos = new Vector3[B];
            restLocal = new Vector3[B];
            staticParent = new Quaternion[B];
            fileRefRot = new Quaternion[B];
            fileRefPos = new Vector3[B];
            fileModel = new Quaternion[B];

            var toRoot = Quaternion.Inverse(root.rotation);
            for (int b = 0; b < B; b++)
            {
                var t = binding.bones[b];
                if (t == null) continue;
                var bone = clip.bones[b];
                if (bone.restRot.HasValue) restDeg = Mathf.Max(restDeg, Quaternion.Angle(t.localRotation, bone.restRot.Value));
                if (bone.restPos.HasValue) restDist = Mathf.Max(restDist, Vector3.Distance(t.localPosition, bone.restPos.Value));
                restLocal[b] = t.localPosition;
                ownRefRot[b] = toRoot * t.rotation;
                ownRefPos[b] = root.InverseTransformPoint(t.position);
            }
            exact = restDeg < 0.5f && restDist < 0.002f;
            haveModelRest = HasModelRest(clip);
            haveBind = HasBind(clip);

            FileReferencePoses();
            if (!exact && haveBind) StartFromBindPose();
            if (!exact && haveModelRest) CompareReferences(out refPosCm, out refDeg);

            foreach (var track in clip.pos)
                if (track.data.Length == F * 3 && track.bone >= 0 && track.bone < B) tracks[track.bone] = track;
            posScale = exact ? 1 : binding.lengthRatio;

            var byPath = new Dictionary<string, int>();
            for (int b = 0; b < B; b++) byPath[clip.bones[b].path] = b;
            checkTransforms = clip.checkJoints.Select(p =>
            {
                int b;
                return byPath.TryGetValue(p, out b) ? binding.bones[b] : null;
            }).ToArray();
        }

        public bool IsTracked(int bone)
        {
            return tracks.ContainsKey(bone);
        }

        /// <summary>True when the file holds a check position for every joint and frame.</summary>
        public bool HasCheckData
        {
            get { return clip.check.Length == F * checkTransforms.Length * 3; }
        }

        void FileReferencePoses()
        {
            foreach (int b in order)
            {
                var bone = clip.bones[b];
                var restRot = bone.restRot ?? Quaternion.identity;
                if (haveModelRest)
                {
                    // A bone without a file parent carries the rotation of its non-bone ancestors.
                    staticParent[b] = parents[b] >= 0 ? Quaternion.identity : bone.modelRot.Value * Quaternion.Inverse(restRot);
                    fileRefRot[b] = haveBind ? bone.bindRot.Value : bone.modelRot.Value;
                    fileRefPos[b] = haveBind ? bone.bindPos.Value : bone.modelPos.Value;
                }
                else
                {
                    staticParent[b] = Quaternion.identity;
                    fileRefRot[b] = (parents[b] >= 0 ? fileRefRot[parents[b]] : Quaternion.identity) * restRot;
                }
            }
        }

        /// <summary>Bound bones take their reference from the model's skin bind; undriven bones (twist, helpers) start from it.</summary>
        void StartFromBindPose()
        {
            var binds = TakeforgeModelBind.Compute(root, null);
            for (int b = 0; b < B; b++)
            {
                var t = binding.bones[b];
                Matrix4x4 m;
                if (t == null || !binds.TryGetValue(t, out m)) continue;
                ownRefRot[b] = TakeforgeModelBind.Rotation(m);
                ownRefPos[b] = TakeforgeModelBind.Position(m);
            }
            var driven = new HashSet<Transform>(binding.bones.Where(t => t != null));
            foreach (var t in root.GetComponentsInChildren<Transform>(true))
            {
                Matrix4x4 own, parentBind;
                if (t == root || driven.Contains(t) || t.parent == null) continue;
                if (!binds.TryGetValue(t, out own) || !binds.TryGetValue(t.parent, out parentBind)) continue;
                var local = parentBind.inverse * own;
                t.localPosition = TakeforgeModelBind.Position(local);
                t.localRotation = TakeforgeModelBind.Rotation(local);
            }
        }

        void CompareReferences(out float posCm, out float degrees)
        {
            posCm = 0;
            degrees = 0;
            for (int b = 0; b < B; b++)
            {
                if (binding.bones[b] == null) continue;
                posCm = Mathf.Max(posCm, Vector3.Distance(ownRefPos[b], fileRefPos[b] * binding.lengthRatio) * 100);
                int p = parents[b];
                if (p < 0 || binding.bones[p] == null) continue;
                var modelDir = ownRefPos[b] - ownRefPos[p];
                var fileDir = fileRefPos[b] - fileRefPos[p];
                if (modelDir.sqrMagnitude > 1e-6f && fileDir.sqrMagnitude > 1e-6f)
                    degrees = Mathf.Max(degrees, Vector3.Angle(modelDir, fileDir));
            }
        }

        /// <summary>Sets the bound transforms to frame k.</summary>
        public void Pose(int k)
        {
            if (exact)
            {
                for (int b = 0; b < B; b++)
                {
                    var t = binding.bones[b];
                    if (t == null) continue;
                    t.localRotation = clip.Rot(k, b);
                    TakeforgeClip.PosTrack track;
                    if (tracks.TryGetValue(b, out track)) t.localPosition = TakeforgeClip.Triple(track.data, k);
                }
                return;
            }
            foreach (int b in order)
            {
                int p = parents[b];
                fileModel[b] = (p >= 0 ? fileModel[p] : staticParent[b]) * clip.Rot(k, b);
                var t = binding.bones[b];
                if (t == null) continue;
                t.rotation = root.rotation * fileModel[b] * Quaternion.Inverse(fileRefRot[b]) * ownRefRot[b];
                TakeforgeClip.PosTrack track;
                if (!tracks.TryGetValue(b, out track)) continue;
                if (haveModelRest && track.model.Length == F * 3)
                    t.position = root.TransformPoint(ownRefPos[b] + (TakeforgeClip.Triple(track.model, k) - fileRefPos[b]) * posScale);
                else
                    t.localPosition = restLocal[b] + (TakeforgeClip.Triple(track.data, k) - (clip.bones[b].restPos ?? Vector3.zero)) * posScale;
            }
        }

        /// <summary>Adds each check joint's distance (cm) from the file's position in frame k, scaled to the model.</summary>
        public void Measure(int k, List<float> all, List<float>[] perJoint)
        {
            int c = checkTransforms.Length;
            for (int j = 0; j < c; j++)
            {
                var t = checkTransforms[j];
                if (t == null) continue;
                var expected = TakeforgeClip.Triple(clip.check, k * c + j) * posScale;
                float cm = Vector3.Distance(root.InverseTransformPoint(t.position), expected) * 100;
                all.Add(cm);
                if (perJoint != null) perJoint[j].Add(cm);
            }
        }
    }

    /// <summary>
    /// Imports a Takeforge Unity clip (.tfanim) as a Humanoid clip on the user's own character,
    /// with a Generic clip on its bones, the labels, a fidelity report and the bind check.
    /// </summary>
    [ScriptedImporter(4, "tfanim")]
    public class TakeforgeAnimImporter : ScriptedImporter
    {
        const string PreferredModelGuid = "4961b5941db139547ba5ecec5f3ba3a3";
        const float MinBoundShare = 0.9f;
        const int MaxModels = 600;

        [Tooltip("Your character's model (FBX etc.). Empty = the model in this project that matches the clip's bones.")]
        public GameObject targetModel;

        [Tooltip("Write the Humanoid clip. Needs a Humanoid avatar on the target model (Rig tab: Animation Type Humanoid).")]
        public bool humanoid = true;

        [Tooltip("Also write a Generic clip on the target model's own bones (exact copy, for comparison).")]
        public bool genericPreview = true;

        [Tooltip("Root rotation / Y / XZ baked into the pose (the clip plays in place, as Takeforge showed it). Off: root motion.")]
        public bool bakeRootIntoPose = true;

        [Tooltip("Add an AnimationEvent 'OnTakeforgeLabel' at each region start. A receiver must exist or Unity logs errors.")]
        public bool labelEvents = false;

        [Tooltip("Warn when the Humanoid clip's p95 joint error against Takeforge exceeds this (cm).")]
        public float warnCm = 2;

        public static Avatar AvatarOf(GameObject model, string path)
        {
            var animator = model.GetComponent<Animator>();
            if (animator != null && animator.avatar != null) return animator.avatar;
            return AssetDatabase.LoadAllAssetsAtPath(path).OfType<Avatar>().FirstOrDefault();
        }

        static bool IsHuman(Avatar avatar)
        {
            return avatar != null && avatar.isHuman;
        }

        GameObject ResolveModel(TakeforgeClip clip, int[] parents, out string path, out string how)
        {
            if (targetModel != null)
            {
                path = AssetDatabase.GetAssetPath(targetModel);
                how = "Target Model (Inspector)";
                return targetModel;
            }
            var candidates = new List<string>();
            string preferred = AssetDatabase.GUIDToAssetPath(PreferredModelGuid);
            bool hasPreferred = !string.IsNullOrEmpty(preferred);
            if (hasPreferred) candidates.Add(preferred);
            candidates.AddRange(AssetDatabase.FindAssets("t:Model", new[] { "Assets" }).Select(AssetDatabase.GUIDToAssetPath));
            int scanned = Math.Min(MaxModels, candidates.Count);
            string character = TakeforgeNames.Norm(clip.character);

            GameObject best = null;
            string bestPath = null;
            bool bestHuman = false;
            float bestErr = float.PositiveInfinity;
            for (int i = 0; i < scanned; i++)
            {
                var model = AssetDatabase.LoadAssetAtPath<GameObject>(candidates[i]);
                if (model == null) continue;
                if (model.GetComponentsInChildren<Transform>(true).Length < MinBoundShare * clip.bones.Count) continue;
                var avatar = AvatarOf(model, candidates[i]);
                var binding = TakeforgeBinding.Bind(clip, parents, model.transform, avatar);
                if (binding.needed == 0 || binding.bound < MinBoundShare * binding.needed) continue;
                float err = binding.lengthErr;
                if (character.Length > 0 && character == TakeforgeNames.Norm(Path.GetFileNameWithoutExtension(candidates[i])))
                    err -= 0.005f;
                if (i == 0 && hasPreferred && (err < 0.02f || float.IsPositiveInfinity(binding.lengthErr)))
                {
                    best = model;
                    bestPath = candidates[i];
                    break;
                }
                bool human = IsHuman(avatar);
                if ((human && !bestHuman) || (human == bestHuman && err < bestErr))
                {
                    best = model;
                    bestPath = candidates[i];
                    bestHuman = human;
                    bestErr = err;
                }
            }
            path = bestPath ?? "";
            how = best != null ? "auto: best bone match of " + scanned + " models" : "no model matched (" + scanned + " scanned)";
            return best;
        }

        static GameObject BuildOwnSkeleton(TakeforgeClip clip, string objectName)
        {
            var rootObject = new GameObject(objectName);
            foreach (var bone in clip.bones)
            {
                if (bone.path.Length == 0) continue;
                Transform t = rootObject.transform;
                foreach (var part in bone.path.Split('/'))
                {
                    var child = t.Find(part);
                    if (child == null)
                    {
                        child = new GameObject(part).transform;
                        child.SetParent(t, false);
                    }
                    t = child;
                }
                if (bone.restRot.HasValue) t.localRotation = bone.restRot.Value;
                if (bone.restPos.HasValue) t.localPosition = bone.restPos.Value;
            }
            return rootObject;
        }

        public override void OnImportAsset(AssetImportContext ctx)
        {
            TakeforgeClip clip;
            try
            {
                clip = TakeforgeClip.Parse(File.ReadAllText(ctx.assetPath));
            }
            catch (Exception e)
            {
                ctx.LogImportError("Takeforge: not a readable .tfanim: " + e.Message);
                return;
            }
            string problem = clip.Problem();
            if (problem != null)
            {
                ctx.LogImportError(problem);
                return;
            }

            float dt = clip.frameTime > 0 ? (float)clip.frameTime : 1f / 30f;
            string clipName = clip.name.Length > 0 ? clip.name : Path.GetFileNameWithoutExtension(ctx.assetPath);
            var paths = clip.bones.Select(b => b.path).ToList();
            int[] parents = TakeforgeBones.FileParents(paths);
            int[] order = TakeforgeBones.DepthOrder(paths);

            string modelPath, how;
            var model = ResolveModel(clip, parents, out modelPath, out how);
            Avatar avatar = null;
            if (model != null)
            {
                ctx.DependsOnSourceAsset(modelPath);
                avatar = AvatarOf(model, modelPath);
            }

            var scene = EditorSceneManager.NewPreviewScene();
            try
            {
                var import = new ClipImport(this, ctx, clip, clipName, dt, parents, order, model, modelPath, how, avatar);
                import.Run(scene);
            }
            finally
            {
                EditorSceneManager.ClosePreviewScene(scene);
            }
        }

        /// <summary>One import's working state: the instantiated model, its binding and the clips being written.</summary>
        sealed class ClipImport
        {
            readonly TakeforgeAnimImporter settings;
            readonly AssetImportContext ctx;
            readonly TakeforgeClip clip;
            readonly string clipName, modelPath, how;
            readonly float dt;
            readonly int[] parents, order;
            readonly GameObject model;
            readonly Avatar avatar;
            readonly int F, B;

            Transform root;
            TakeforgeBinding binding;
            TakeforgeClipPose pose;
            bool canMeasure;

            public ClipImport(TakeforgeAnimImporter settings, AssetImportContext ctx, TakeforgeClip clip, string clipName, float dt,
                int[] parents, int[] order, GameObject model, string modelPath, string how, Avatar avatar)
            {
                this.settings = settings;
                this.ctx = ctx;
                this.clip = clip;
                this.clipName = clipName;
                this.dt = dt;
                this.parents = parents;
                this.order = order;
                this.model = model;
                this.modelPath = modelPath;
                this.how = how;
                this.avatar = avatar;
                F = clip.frames;
                B = clip.bones.Count;
            }

            public void Run(Scene scene)
            {
                GameObject instance;
                if (model != null)
                {
                    instance = Object.Instantiate(model);
                    instance.name = model.name;
                }
                else
                {
                    instance = BuildOwnSkeleton(clip, clip.modelRoot.Length > 0 ? clip.modelRoot : clipName);
                }
                SceneManager.MoveGameObjectToScene(instance, scene);
                root = instance.transform;
                root.position = Vector3.zero;
                root.rotation = Quaternion.identity;
                root.localScale = Vector3.one;
                var animator = instance.GetComponent<Animator>();
                if (animator != null) animator.enabled = false;

                binding = TakeforgeBinding.Bind(clip, parents, root, avatar);
                // The bind check measures the model as it stands, before posing moves anything.
                var compatibility = TakeforgeBindCheck.AssessModel(clip, model, modelPath, root, binding, parents, TakeforgeClipPose.HasBind(clip));
                pose = new TakeforgeClipPose(clip, parents, order, root, binding);
                canMeasure = model != null && pose.HasCheckData;

                if (compatibility.status == BindCompatibility.Different)
                    ctx.LogImportWarning(compatibility.Summary + " Open the .tfanim Inspector to create a GLB from the actual Unity target, then re-export the motion.");

                string modelName = model != null ? model.name : "";
                var report = new List<string>();
                report.Add(compatibility.Summary);
                report.Add("Takeforge clip '" + clipName + "' (" + clip.character + ") -> "
                    + (model != null ? modelName + " (" + modelPath + ")" : "the file's own skeleton") + "; model: " + how);
                string frameLine = F + " frames @ " + TakeforgeStats.Upto(clip.fps > 0 ? clip.fps : 1.0 / dt, 3) + " fps; " + binding.bound + "/" + binding.needed
                    + " bones bound (" + binding.boundByName + " by name, " + binding.boundBySlot + " by avatar slot); ";
                if (pose.exact)
                    frameLine += "same rest (max " + TakeforgeStats.Upto(pose.restDeg, 3) + " deg, " + TakeforgeStats.Upto(pose.restDist * 100, 3) + " cm): exact copy";
                else
                    frameLine += "different rest (max " + TakeforgeStats.Upto(pose.restDeg, 1) + " deg): rest-relative model-space mapping from the "
                        + (pose.haveBind ? "bind pose" : "node rest") + ", lengths x" + TakeforgeStats.Upto(pose.posScale, 4)
                        + " (p90 deviation " + TakeforgeStats.Upto(binding.lengthErr * 100, 1) + " %); reference poses agree within "
                        + TakeforgeStats.Upto(pose.refPosCm, 2) + " cm, bone directions within " + TakeforgeStats.Upto(pose.refDeg, 2) + " deg";
                report.Add(frameLine);

                if (model != null && !pose.exact && !float.IsInfinity(binding.lengthErr) && binding.lengthErr > 0.05f)
                    ctx.LogImportWarning("Takeforge '" + clipName + "': " + modelName + " is not the body the clip was made on in Takeforge (bone lengths differ by up to "
                        + Mathf.RoundToInt(binding.lengthErr * 100) + " %). The clip is not retargeted: load this same character in Takeforge and export again.");
                if (model == null)
                    ctx.LogImportWarning("Takeforge '" + clipName + "': no model in this project matches the clip's bones, so it was imported as a Generic clip on the file's own bone paths. "
                        + "Select the .tfanim, set Target Model to your character (Humanoid rig) and click Apply.");

                bool human = IsHuman(avatar);
                AnimationClip genericClip = null, humanoidClip = null;
                if (settings.genericPreview || model == null || !human || !settings.humanoid)
                    genericClip = WriteGeneric(instance.name, report);
                if (settings.humanoid && human)
                    humanoidClip = WriteHumanoid(report);
                else if (settings.humanoid && model != null)
                    report.Add("No Humanoid clip: " + modelName + " has no Humanoid avatar (Rig tab: Animation Type Humanoid, then reimport this clip).");

                var labels = ScriptableObject.CreateInstance<TakeforgeLabels>();
                labels.name = clipName + " labels";
                labels.sourceClip = clipName;
                labels.character = clip.character;
                labels.frameRate = 1 / dt;
                labels.frameCount = F;
                labels.regions = TakeforgeLabelRange.Regions(clip, dt);
                labels.contacts = TakeforgeLabelRange.Contacts(clip);
                labels.sourceJson = clip.sourceJson;
                report.Add("Labels: " + labels.regions.Count + " region(s), " + labels.contacts.Count + " foot contact(s).");

                var main = humanoidClip != null ? humanoidClip : genericClip;
                if (settings.labelEvents && labels.regions.Count > 0)
                {
                    AnimationUtility.SetAnimationEvents(main, labels.regions.Select(r => new AnimationEvent
                    {
                        time = r.startTime,
                        functionName = "OnTakeforgeLabel",
                        stringParameter = r.label,
                    }).ToArray());
                }

                var fidelity = new TextAsset(string.Join("\n", report.ToArray()) + "\n") { name = clipName + " fidelity" };
                var compatibilityText = new TextAsset(JsonUtility.ToJson(compatibility, true)) { name = clipName + " bind compatibility" };
                ctx.AddObjectToAsset("clip", main);
                if (humanoidClip != null && genericClip != null) ctx.AddObjectToAsset("generic", genericClip);
                ctx.AddObjectToAsset("labels", labels);
                ctx.AddObjectToAsset("fidelity", fidelity);
                ctx.AddObjectToAsset("bindCompatibility", compatibilityText);
                ctx.SetMainObject(main);
            }

            float[] Times()
            {
                return Enumerable.Range(0, F).Select(k => k * dt).ToArray();
            }

            static void SetCurve(AnimationClip target, string path, Type type, string property, float[] times, float[] values)
            {
                AnimationUtility.SetEditorCurve(target, EditorCurveBinding.FloatCurve(path, type, property), TakeforgeCurves.Linear(times, values));
            }

            AnimationClip WriteGeneric(string objectName, List<string> report)
            {
                var generic = new AnimationClip { name = clipName + " (generic, " + objectName + ")", frameRate = 1 / dt };
                var rotations = new float[B][];
                var positions = new float[B][];
                for (int b = 0; b < B; b++)
                {
                    if (binding.bones[b] == null) continue;
                    rotations[b] = new float[F * 4];
                    if (pose.IsTracked(b)) positions[b] = new float[F * 3];
                }
                var errors = new List<float>();
                for (int k = 0; k < F; k++)
                {
                    pose.Pose(k);
                    for (int b = 0; b < B; b++)
                    {
                        var t = binding.bones[b];
                        if (t == null) continue;
                        var q = t.localRotation;
                        var r = rotations[b];
                        if (k > 0 && q.x * r[k * 4 - 4] + q.y * r[k * 4 - 3] + q.z * r[k * 4 - 2] + q.w * r[k * 4 - 1] < 0)
                            q = new Quaternion(-q.x, -q.y, -q.z, -q.w);
                        r[k * 4] = q.x;
                        r[k * 4 + 1] = q.y;
                        r[k * 4 + 2] = q.z;
                        r[k * 4 + 3] = q.w;
                        if (positions[b] == null) continue;
                        var p = t.localPosition;
                        positions[b][k * 3] = p.x;
                        positions[b][k * 3 + 1] = p.y;
                        positions[b][k * 3 + 2] = p.z;
                    }
                    if (canMeasure) pose.Measure(k, errors, null);
                }
                var times = Times();
                string[] rotProps = { "m_LocalRotation.x", "m_LocalRotation.y", "m_LocalRotation.z", "m_LocalRotation.w" };
                string[] posProps = { "m_LocalPosition.x", "m_LocalPosition.y", "m_LocalPosition.z" };
                for (int b = 0; b < B; b++)
                {
                    if (binding.bones[b] == null) continue;
                    string path = AnimationUtility.CalculateTransformPath(binding.bones[b], root);
                    for (int i = 0; i < 4; i++)
                        SetCurve(generic, path, typeof(Transform), rotProps[i], times, Column(rotations[b], 4, i));
                    if (positions[b] == null) continue;
                    for (int i = 0; i < 3; i++)
                        SetCurve(generic, path, typeof(Transform), posProps[i], times, Column(positions[b], 3, i));
                }
                generic.EnsureQuaternionContinuity();
                if (canMeasure)
                    report.Add("Generic clip vs Takeforge, " + pose.checkTransforms.Length + " joints: " + Spread(errors, 3));
                return generic;
            }

            AnimationClip WriteHumanoid(List<string> report)
            {
                int muscles = HumanTrait.MuscleCount;
                var body = new float[7][];
                for (int i = 0; i < 7; i++) body[i] = new float[F];
                var muscleValues = new float[muscles][];
                for (int m = 0; m < muscles; m++) muscleValues[m] = new float[F];
                var poses = new HumanPose[F];
                using (var handler = new HumanPoseHandler(avatar, root))
                {
                    var human = new HumanPose();
                    Quaternion previous = Quaternion.identity;
                    for (int k = 0; k < F; k++)
                    {
                        pose.Pose(k);
                        handler.GetHumanPose(ref human);
                        var q = human.bodyRotation;
                        if (k > 0 && Quaternion.Dot(q, previous) < 0) q = new Quaternion(-q.x, -q.y, -q.z, -q.w);
                        previous = q;
                        body[0][k] = human.bodyPosition.x;
                        body[1][k] = human.bodyPosition.y;
                        body[2][k] = human.bodyPosition.z;
                        body[3][k] = q.x;
                        body[4][k] = q.y;
                        body[5][k] = q.z;
                        body[6][k] = q.w;
                        for (int m = 0; m < muscles; m++) muscleValues[m][k] = human.muscles[m];
                        poses[k] = new HumanPose { bodyPosition = human.bodyPosition, bodyRotation = human.bodyRotation, muscles = (float[])human.muscles.Clone() };
                    }

                    if (canMeasure)
                    {
                        var errors = new List<float>();
                        int c = pose.checkTransforms.Length;
                        var perJoint = new List<float>[c];
                        for (int j = 0; j < c; j++) perJoint[j] = new List<float>();
                        for (int k = 0; k < F; k++)
                        {
                            handler.SetHumanPose(ref poses[k]);
                            pose.Measure(k, errors, perJoint);
                        }
                        report.Add("Humanoid clip (" + avatar.name + ") vs Takeforge, " + c + " joints: " + Spread(errors, 2));
                        for (int j = 0; j < c; j++)
                        {
                            string joint = j < clip.checkSlots.Count && clip.checkSlots[j].Length > 0 ? clip.checkSlots[j] : clip.checkJoints[j];
                            report.Add("  " + joint.PadRight(13) + " p95 " + TakeforgeStats.Upto(TakeforgeStats.Percentile(perJoint[j], 0.95f), 2)
                                + " cm  max " + TakeforgeStats.Upto(TakeforgeStats.Max(perJoint[j]), 2) + " cm");
                        }
                        float p95 = TakeforgeStats.Percentile(errors, 0.95f);
                        if (p95 > settings.warnCm)
                            ctx.LogImportWarning("Takeforge '" + clipName + "': Humanoid clip differs from Takeforge by p95 " + TakeforgeStats.Fixed(p95, 2)
                                + " cm (> " + settings.warnCm.ToString(CultureInfo.InvariantCulture) + " cm). See the 'fidelity' sub-asset.");
                    }
                }

                var humanoidClip = new AnimationClip { name = clipName, frameRate = 1 / dt };
                var times = Times();
                string[] bodyProps = { "RootT.x", "RootT.y", "RootT.z", "RootQ.x", "RootQ.y", "RootQ.z", "RootQ.w" };
                for (int i = 0; i < 7; i++) SetCurve(humanoidClip, "", typeof(Animator), bodyProps[i], times, body[i]);
                var names = HumanTrait.MuscleName;
                for (int m = 0; m < muscles; m++)
                    SetCurve(humanoidClip, "", typeof(Animator), TakeforgeNames.MuscleAttribute(names[m]), times, muscleValues[m]);

                var clipSettings = AnimationUtility.GetAnimationClipSettings(humanoidClip);
                clipSettings.loopTime = false;
                clipSettings.keepOriginalOrientation = true;
                clipSettings.keepOriginalPositionY = true;
                clipSettings.keepOriginalPositionXZ = true;
                clipSettings.loopBlendOrientation = settings.bakeRootIntoPose;
                clipSettings.loopBlendPositionY = settings.bakeRootIntoPose;
                clipSettings.loopBlendPositionXZ = settings.bakeRootIntoPose;
                AnimationUtility.SetAnimationClipSettings(humanoidClip, clipSettings);
                return humanoidClip;
            }

            static float[] Column(float[] values, int stride, int column)
            {
                var result = new float[values.Length / stride];
                for (int k = 0; k < result.Length; k++) result[k] = values[k * stride + column];
                return result;
            }

            static string Spread(List<float> errors, int decimals)
            {
                return "p50 " + TakeforgeStats.Upto(TakeforgeStats.Percentile(errors, 0.5f), decimals) + " cm, p95 "
                    + TakeforgeStats.Upto(TakeforgeStats.Percentile(errors, 0.95f), decimals) + " cm, max "
                    + TakeforgeStats.Upto(TakeforgeStats.Max(errors), decimals) + " cm";
            }
        }
    }
}
