using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Threading.Tasks;
using UnityEditor;
using UnityEditor.AssetImporters;
using UnityEngine;
using Debug = UnityEngine.Debug;

namespace TakeforgeImport
{
    /// <summary>Whether the clip's source skin bind matches the Unity model it was applied to.</summary>
    [Serializable]
    public class BindCompatibility
    {
        public const string Unverified = "Unverified";
        public const string Different = "Different bind";
        public const string Compatible = "Compatible bind";

        public string status = Unverified;
        public string sourceCharacter = "";
        public string targetPath = "";
        public string reason = "";
        public string farthestJoint = "";
        public string largestDirection = "";
        public string largestAxisBone = "";
        public int bound;
        public int required;
        public int skinJoints;
        public int segments;
        public int comparableAxes;
        public float maxPositionCm;
        public float maxDirectionDegrees;
        public float bindScale = 1;
        public float p90Proportion;
        public float maxAlignedAxisDegrees;

        public string Summary
        {
            get
            {
                return "Bind check: " + status + ". " + sourceCharacter + " → "
                    + (string.IsNullOrEmpty(targetPath) ? "no Unity target" : targetPath) + ". " + reason;
            }
        }
    }

    /// <summary>A file bone's counterpart on the Unity model, in the model root's space.</summary>
    public sealed class UnityBindJoint
    {
        /// <summary>The skin bind pose.</summary>
        public Vector3 bindPos;
        public Quaternion bindRot;
        /// <summary>The node as the model stands (its own rest), to tell whether both share a rest frame.</summary>
        public Vector3 restPos;
        public Quaternion restRot;
    }

    /// <summary>Compares the skin bind recorded in the clip with the skin bind of the applied Unity model.</summary>
    public static class TakeforgeBindCheck
    {
        const float MaxCm = 2, MaxDegrees = 6, MaxScale = 0.05f, MaxProportion = 0.05f;

        public static BindCompatibility AssessModel(TakeforgeClip clip, GameObject model, string modelPath, Transform root,
            TakeforgeBinding binding, int[] parents, bool haveBind)
        {
            var unity = new UnityBindJoint[clip.bones.Count];
            if (model != null && haveBind && clip.bindFromSkin >= 1)
            {
                var skinBones = new HashSet<Transform>();
                var binds = TakeforgeModelBind.Compute(root, skinBones);
                var toRoot = Quaternion.Inverse(root.rotation);
                for (int b = 0; b < unity.Length; b++)
                {
                    var t = binding.bones[b];
                    if (t == null || !skinBones.Contains(t)) continue;
                    var m = binds[t];
                    unity[b] = new UnityBindJoint
                    {
                        bindPos = TakeforgeModelBind.Position(m),
                        bindRot = TakeforgeModelBind.Rotation(m),
                        restPos = root.InverseTransformPoint(t.position),
                        restRot = toRoot * t.rotation,
                    };
                }
            }
            return Assess(clip, model != null, modelPath, binding.bound, binding.needed, parents, haveBind, unity);
        }

        /// <summary>
        /// The verdict from the two bind profiles: the clip's bones and, per file bone, its bound skin
        /// bone on the model (null when the bone is unbound or not a skin bone).
        /// </summary>
        public static BindCompatibility Assess(TakeforgeClip clip, bool haveModel, string modelPath, int bound, int needed,
            int[] parents, bool haveBind, UnityBindJoint[] unity)
        {
            var c = new BindCompatibility
            {
                sourceCharacter = clip.character,
                targetPath = modelPath ?? "",
                bound = bound,
                required = needed,
            };
            if (!haveModel)
            {
                c.reason = "Choose your actual model in Target Model and click Apply.";
                return c;
            }
            if (!haveBind || clip.bindFromSkin < 1)
            {
                c.reason = "This export lacks a measured source skin bind. Re-export the source motion on your actual character.";
                return c;
            }

            int count = clip.bones.Count;
            string axisBone = null;
            for (int b = 0; b < count; b++)
            {
                var u = unity[b];
                if (u == null) continue;
                var bone = clip.bones[b];
                c.skinJoints++;
                bool sharedRest = Vector3.Distance(u.restPos, bone.modelPos.Value) < 0.002f
                    && Quaternion.Angle(u.restRot, bone.modelRot.Value) < 0.5f;
                if (!sharedRest) continue;
                c.comparableAxes++;
                float axis = Quaternion.Angle(u.bindRot, bone.bindRot.Value);
                if (axisBone == null || axis > c.maxAlignedAxisDegrees)
                {
                    c.maxAlignedAxisDegrees = axis;
                    axisBone = bone.name;
                }
            }

            var ratios = new List<float>();
            string directionBone = null;
            for (int b = 0; b < count; b++)
            {
                int p = parents[b];
                if (unity[b] == null || p < 0 || unity[p] == null) continue;
                var sf = clip.bones[b].bindPos.Value - clip.bones[p].bindPos.Value;
                var ut = unity[b].bindPos - unity[p].bindPos;
                if (sf.magnitude < 0.02f || ut.magnitude < 0.005f) continue;
                ratios.Add(ut.magnitude / sf.magnitude);
                float direction = Vector3.Angle(sf, ut);
                if (directionBone == null || direction > c.maxDirectionDegrees)
                {
                    c.maxDirectionDegrees = direction;
                    directionBone = clip.bones[b].name;
                }
            }
            c.largestAxisBone = axisBone ?? "";
            c.largestDirection = directionBone ?? "";
            c.segments = ratios.Count;
            if (c.segments < 5)
            {
                c.reason = "Too few comparable skin-bound segments to establish a match.";
                return c;
            }

            ratios.Sort();
            int n = ratios.Count;
            c.bindScale = ratios[n / 2];
            var deviations = ratios.Select(r => Mathf.Abs(r / c.bindScale - 1)).OrderBy(d => d).ToList();
            c.p90Proportion = deviations[(int)Math.Round((n - 1) * 0.9)];

            string farthest = null;
            for (int b = 0; b < count; b++)
            {
                if (unity[b] == null) continue;
                float cm = (unity[b].bindPos - clip.bones[b].bindPos.Value * c.bindScale).magnitude * 100;
                if (farthest == null || cm > c.maxPositionCm)
                {
                    c.maxPositionCm = cm;
                    farthest = clip.bones[b].name;
                }
            }
            c.farthestJoint = farthest ?? "";

            bool different = c.maxPositionCm > MaxCm || c.maxDirectionDegrees > MaxDegrees || c.maxAlignedAxisDegrees > MaxDegrees
                || c.p90Proportion > MaxProportion || Mathf.Abs(c.bindScale - 1) > MaxScale;
            c.status = different ? BindCompatibility.Different
                : bound < 0.9f * needed ? BindCompatibility.Unverified
                : BindCompatibility.Compatible;

            c.reason = c.skinJoints + " skin joints, " + c.segments + " segments. Worst joint " + TakeforgeStats.Fixed(c.maxPositionCm, 2)
                + " cm (" + NameOrNone(c.farthestJoint) + "), direction " + TakeforgeStats.Fixed(c.maxDirectionDegrees, 2) + "° ("
                + NameOrNone(c.largestDirection) + "), scale ×" + TakeforgeStats.Fixed(c.bindScale, 3) + ", p90 proportion difference "
                + TakeforgeStats.Fixed(c.p90Proportion * 100, 1) + "%.";
            if (c.comparableAxes > 0)
                c.reason += " Worst shared-frame bind rotation " + TakeforgeStats.Fixed(c.maxAlignedAxisDegrees, 2) + "° ("
                    + NameOrNone(c.largestAxisBone) + ", " + c.comparableAxes + " comparable axes).";
            else
                c.reason += " Bone axes are reoriented across formats; inspect the fidelity replay for the target pose.";
            if (c.status == BindCompatibility.Unverified)
                c.reason += " Fewer than 90% of the original bone paths could be bound.";
            return c;
        }

        static string NameOrNone(string name)
        {
            return string.IsNullOrEmpty(name) ? "none" : name;
        }
    }

    /// <summary>Writes the applied Unity model as a GLB the studio can open (through Blender for an FBX).</summary>
    public static class TakeforgeTargetFile
    {
        const uint GlbMagic = 0x46546c67;

        // Run by Blender with the source and destination after "--".
        const string ConversionScript =
            "import bpy, sys\n" +
            "src, dst = sys.argv[sys.argv.index(\"--\") + 1:][:2]\n" +
            "bpy.ops.wm.read_factory_settings(use_empty=True)\n" +
            "bpy.ops.import_scene.fbx(filepath=src)\n" +
            "assert any(o.type == \"ARMATURE\" for o in bpy.context.scene.objects), \"Model contains no armature\"\n" +
            "bpy.ops.export_scene.gltf(filepath=dst, export_format=\"GLB\")\n";

        public static bool Supports(string path)
        {
            string ext = Path.GetExtension(path ?? "").ToLowerInvariant();
            return ext == ".fbx" || ext == ".glb" || ext == ".vrm";
        }

        static bool IsFbx(string path)
        {
            return string.Equals(Path.GetExtension(path), ".fbx", StringComparison.OrdinalIgnoreCase);
        }

        static string Quote(string path)
        {
            return "\"" + path.Replace("\"", "\\\"") + "\"";
        }

        /// <summary>True when the file starts with a glTF binary header whose length is the file's.</summary>
        public static bool IsCompleteGlb(string path)
        {
            if (!File.Exists(path)) return false;
            using (var stream = File.OpenRead(path))
            using (var reader = new BinaryReader(stream))
            {
                if (stream.Length < 12) return false;
                return reader.ReadUInt32() == GlbMagic && reader.ReadUInt32() == 2 && reader.ReadUInt32() == stream.Length;
            }
        }

        /// <summary>Writes destination from source, or throws with the message the user sees.</summary>
        public static void Export(string source, string destination, string blender)
        {
            source = Path.GetFullPath(source);
            destination = Path.GetFullPath(destination);
            if (!Supports(source) || !File.Exists(source))
                throw new InvalidOperationException("Select the original FBX, VRM or GLB model asset.");
            if (string.Equals(source, destination, StringComparison.OrdinalIgnoreCase))
                throw new InvalidOperationException("Choose a new output file to preserve the source.");

            string id = Guid.NewGuid().ToString("N");
            string work = Path.Combine(Path.GetDirectoryName(destination), ".takeforge-" + id + ".glb");
            string script = Path.Combine(Path.GetTempPath(), "takeforge-" + id + ".py");
            try
            {
                if (IsFbx(source))
                {
                    if (string.IsNullOrEmpty(blender) || !File.Exists(blender))
                        throw new InvalidOperationException("Choose an installed Blender executable to convert this FBX.");
                    File.WriteAllText(script, ConversionScript);
                    var start = new ProcessStartInfo
                    {
                        FileName = blender,
                        Arguments = "--factory-startup -b -t 2 --disable-autoexec --python-exit-code 1 -P " + Quote(script)
                            + " -- " + Quote(source) + " " + Quote(work),
                        UseShellExecute = false,
                        CreateNoWindow = true,
                    };
                    using (var process = Process.Start(start))
                    {
                        process.WaitForExit();
                        if (process.ExitCode != 0)
                            throw new InvalidOperationException("Blender could not convert this FBX (exit " + process.ExitCode
                                + "). Open the source in Blender to inspect it.");
                    }
                }
                else
                {
                    File.Copy(source, work, true);
                }
                if (!IsCompleteGlb(work))
                    throw new InvalidOperationException("The exported file is not a complete glTF 2.0 binary.");
                if (File.Exists(destination)) File.Delete(destination);
                File.Move(work, destination);
            }
            finally
            {
                if (File.Exists(work)) File.Delete(work);
                if (File.Exists(script)) File.Delete(script);
            }
        }
    }

    /// <summary>The .tfanim importer's inspector: the settings, then the verdict of the last import's bind check.</summary>
    [CustomEditor(typeof(TakeforgeAnimImporter))]
    public class TakeforgeBindInspector : ScriptedImporterEditor
    {
        const string BlenderPreference = "Takeforge.TargetBlender";
        const string ExportTitle = "Takeforge target export";

        public override void OnInspectorGUI()
        {
            base.OnInspectorGUI();
            EditorGUILayout.Space();
            EditorGUILayout.LabelField("Target bind compatibility", EditorStyles.boldLabel);

            var importer = (AssetImporter)target;
            var text = AssetDatabase.LoadAllAssetRepresentationsAtPath(importer.assetPath).OfType<TextAsset>()
                .FirstOrDefault(a => a.name.EndsWith(" bind compatibility", StringComparison.Ordinal));
            if (text == null)
            {
                EditorGUILayout.HelpBox("Reimport this .tfanim to check the applied Target Model.", MessageType.Info);
                return;
            }
            var compatibility = JsonUtility.FromJson<BindCompatibility>(text.text);
            bool compatible = compatibility.status == BindCompatibility.Compatible;
            EditorGUILayout.HelpBox(compatibility.Summary, compatible ? MessageType.Info : MessageType.Warning);
            EditorGUILayout.LabelField(compatible
                    ? "See the fidelity sub-asset for the replay on this avatar."
                    : "Apply the correct Target Model above. Load that same model in Takeforge, replay the original motion and export a new Unity clip. Reimport it here to check the result.",
                EditorStyles.wordWrappedLabel);
            if (string.IsNullOrEmpty(compatibility.targetPath)) return;
            if (GUILayout.Button("Locate applied target model"))
                EditorGUIUtility.PingObject(AssetDatabase.LoadMainAssetAtPath(compatibility.targetPath));
            if (TakeforgeTargetFile.Supports(compatibility.targetPath) && GUILayout.Button("Save applied target for Takeforge…"))
            {
                SaveTarget(compatibility.targetPath);
                // The file panels ran inside this GUI pass; leave it rather than finish a stale layout.
                GUIUtility.ExitGUI();
            }
        }

        /// <summary>Asks where to save the model (and for Blender, for an FBX) and exports it in the background.</summary>
        public static void SaveTarget(string modelPath)
        {
            string destination = EditorUtility.SaveFilePanel("Save this Unity model for Takeforge", "",
                Path.GetFileNameWithoutExtension(modelPath), "glb");
            if (string.IsNullOrEmpty(destination)) return;

            string blender = "";
            if (string.Equals(Path.GetExtension(modelPath), ".fbx", StringComparison.OrdinalIgnoreCase))
            {
                blender = EditorPrefs.GetString(BlenderPreference, "");
                if (!File.Exists(blender))
                {
                    string extension = Application.platform == RuntimePlatform.WindowsEditor ? "exe" : "";
                    blender = EditorUtility.OpenFilePanel("Choose the Blender executable for FBX conversion", "", extension);
                    if (string.IsNullOrEmpty(blender)) return;
                    EditorPrefs.SetString(BlenderPreference, blender);
                }
            }

            string source = Path.GetFullPath(modelPath);
            var export = Task.Run(() => TakeforgeTargetFile.Export(source, destination, blender));
            EditorApplication.CallbackFunction poll = null;
            poll = () =>
            {
                if (!export.IsCompleted) return;
                EditorApplication.update -= poll;
                if (export.IsFaulted)
                {
                    EditorUtility.DisplayDialog(ExportTitle, export.Exception.GetBaseException().Message, "Close");
                    return;
                }
                EditorUtility.RevealInFinder(destination);
                Debug.Log("Takeforge: open this target GLB with Character > Add your own, then export the original motion again: " + destination);
            };
            EditorApplication.update += poll;
        }
    }
}
