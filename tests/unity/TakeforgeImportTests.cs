// Runs the pure parts of the Takeforge Unity scripts under mono, against our Unity stub.
//   TakeforgeImportTests.exe pure FILE.tfanim     names, curves, statistics, bone parents, target file, and the
//                                                 binding and bind check of the hand-written clip on Unity models
//   TakeforgeImportTests.exe fixture FILE.tfanim  every member of the hand-written clip read back
//   TakeforgeImportTests.exe clip FILE.tfanim     the rules any baked clip must keep (e.g. one the engine exported)
//   TakeforgeImportTests.exe assess A.tfanim B.tfanim STATUS  the bind check of clip A on the Unity model that clip B's bind
//                                                 profile describes; fails unless the check gives STATUS
//   TakeforgeImportTests.exe carried ASSETS_DIR   the assembly definitions and the README as the package carries them
//   TakeforgeImportTests.exe target-fbx BLENDER DIR  FBX targets converted by Blender: DIR holds rigged.fbx and plain.fbx (no armature)
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Linq;
using System.Text;
using TakeforgeImport;
using UnityEngine;

static class TakeforgeImportTests
{
    static int failures;
    static string scope = "";

    static void Check(bool ok, string what)
    {
        if (ok) return;
        failures++;
        Console.Error.WriteLine("FAIL " + scope + ": " + what);
    }

    static void Equal<T>(T got, T want, string what)
    {
        Check(EqualityComparer<T>.Default.Equals(got, want), what + ": got [" + got + "], wanted [" + want + "]");
    }

    static void Near(double got, double want, double tolerance, string what)
    {
        Check(Math.Abs(got - want) <= tolerance, what + ": got " + got.ToString("R", CultureInfo.InvariantCulture) + ", wanted " + want);
    }

    static void Near(Vector3 got, Vector3 want, string what)
    {
        Check(Vector3.Distance(got, want) <= 1e-6f, what + ": got " + got + ", wanted " + want);
    }

    static void Near(Quaternion got, Quaternion want, string what)
    {
        Check(Math.Abs(got.x - want.x) + Math.Abs(got.y - want.y) + Math.Abs(got.z - want.z) + Math.Abs(got.w - want.w) <= 1e-6,
            what + ": got " + got + ", wanted " + want);
    }

    static void Throws<E>(Action action, string message, string what) where E : Exception
    {
        try
        {
            action();
            Check(false, what + ": no error, wanted \"" + message + "\"");
        }
        catch (E e)
        {
            if (message != null) Equal(e.Message, message, what);
        }
    }

    static int Main(string[] args)
    {
        string mode = args.Length > 0 ? args[0] : "";
        scope = mode;
        if (mode == "pure" && args.Length == 2) Pure(args[1]);
        else if (mode == "fixture" && args.Length == 2) Fixture(args[1]);
        else if (mode == "clip" && args.Length == 2) AnyClip(TakeforgeClip.Parse(File.ReadAllText(args[1])), File.ReadAllText(args[1]));
        else if (mode == "assess" && args.Length == 4) AssessOnProfile(args[1], args[2], args[3]);
        else if (mode == "carried" && args.Length == 2) Carried(args[1]);
        else if (mode == "target-fbx" && args.Length == 3) TargetFbx(args[1], args[2]);
        else
        {
            Console.Error.WriteLine("usage: TakeforgeImportTests.exe pure FILE | fixture FILE | clip FILE | assess A B STATUS | carried ASSETS_DIR | target-fbx BLENDER DIR");
            return 2;
        }
        Console.WriteLine(failures == 0 ? mode + ": ok" : mode + ": " + failures + " failure(s)");
        return failures == 0 ? 0 : 1;
    }

    // ---- pure parts -------------------------------------------------------------------------

    static void Pure(string fixture)
    {
        Names();
        Curves();
        Statistics();
        BoneParents();
        JsonReader();
        Binding(fixture);
        BindCheck(fixture);
        ModelBind(fixture);
        Posing(fixture);
        TargetFile();
    }

    static void Names()
    {
        scope = "names";
        string[,] norm = {
            { "Left_Arm.001", "leftarm001" }, { "leftarm001", "leftarm001" }, { "mixamorig:LeftHand", "mixamoriglefthand" },
            { " Spine 2 ", "spine2" }, { "", "" }, { "---", "" } };
        for (int i = 0; i < norm.GetLength(0); i++) Equal(TakeforgeNames.Norm(norm[i, 0]), norm[i, 1], "Norm(" + norm[i, 0] + ")");

        string[,] paths = {
            { "Armature/Left_Arm.001", "armature/leftarm001" }, { "", "" }, { "Hips/Spine 1/Neck", "hips/spine1/neck" } };
        for (int i = 0; i < paths.GetLength(0); i++) Equal(TakeforgeNames.NormPath(paths[i, 0]), paths[i, 1], "NormPath(" + paths[i, 0] + ")");

        string[,] muscles = {
            { "Left Thumb 1 Stretched", "LeftHand.Thumb.1 Stretched" },
            { "Right Little 3 Stretched", "RightHand.Little.3 Stretched" },
            { "Right Ring 2 Spread", "RightHand.Ring.2 Spread" },
            { "Left Index Spread", "Left Index Spread" },          // no joint number: unchanged
            { "Left Pinky 1 Stretched", "Left Pinky 1 Stretched" }, // Unity calls that digit Little
            { "Left Thumb 12 Stretched", "Left Thumb 12 Stretched" },
            { "Middle Thumb 1 Stretched", "Middle Thumb 1 Stretched" },
            { "Left Arm Down-Up", "Left Arm Down-Up" },
            { "Spine Front-Back", "Spine Front-Back" } };
        for (int i = 0; i < muscles.GetLength(0); i++)
            Equal(TakeforgeNames.MuscleAttribute(muscles[i, 0]), muscles[i, 1], "MuscleAttribute(" + muscles[i, 0] + ")");
    }

    static void Curves()
    {
        scope = "curves";
        // Unequal key spacing: a slope computed with a fixed step would be wrong.
        var keys = TakeforgeCurves.LinearKeys(new[] { 0f, 0.5f, 1.5f, 2f }, new[] { 1f, 2f, 0f, 0f });
        float[,] want = { { 0, 1, 2, 2 }, { 0.5f, 2, 2, -2 }, { 1.5f, 0, -2, 0 }, { 2, 0, 0, 0 } };
        Equal(keys.Length, 4, "key count");
        for (int i = 0; i < 4; i++)
        {
            Near(keys[i].time, want[i, 0], 1e-6, "key " + i + " time");
            Near(keys[i].value, want[i, 1], 1e-6, "key " + i + " value");
            Near(keys[i].inTangent, want[i, 2], 1e-6, "key " + i + " in-slope");
            Near(keys[i].outTangent, want[i, 3], 1e-6, "key " + i + " out-slope");
        }
        var two = TakeforgeCurves.LinearKeys(new[] { 0f, 0.25f }, new[] { 3f, 4f });
        Near(two[0].inTangent, 4, 1e-6, "first key in-slope = its out-slope");
        Near(two[1].outTangent, 4, 1e-6, "last key out-slope = its in-slope");
        var one = TakeforgeCurves.LinearKeys(new[] { 0f }, new[] { 5f });
        Check(one.Length == 1 && one[0].inTangent == 0 && one[0].outTangent == 0 && one[0].value == 5, "a single key is flat");
        Equal(TakeforgeCurves.Linear(new[] { 0f, 1f }, new[] { 0f, 1f }).keys.Length, 2, "curve holds its keys");
    }

    static void Statistics()
    {
        scope = "statistics";
        var values = new[] { 5f, 1f, 3f, 2f, 4f };
        Near(TakeforgeStats.Percentile(values, 0.5f), 3, 0, "p50");
        Near(TakeforgeStats.Percentile(values, 0.95f), 5, 0, "p95 rounds its index up from 3.8");
        Near(TakeforgeStats.Percentile(new[] { 1f, 2f, 3f, 4f, 5f, 6f, 7f, 8f, 9f, 10f }, 0.9f), 9, 0, "p90 of ten: index 8.1 -> 8");
        Check(float.IsNaN(TakeforgeStats.Percentile(new float[0], 0.5f)), "no values: NaN");
        Check(float.IsNaN(TakeforgeStats.Max(new float[0])), "no values: max NaN");

        float ratio, err;
        TakeforgeStats.LengthFit(new[] { 1f, 1.1f, 0.9f, 1f, 1f }, out ratio, out err);
        Near(ratio, 1, 1e-6, "median ratio");
        Near(err, 0.1, 1e-6, "p90 deviation");
        TakeforgeStats.LengthFit(new[] { 2f, 2.2f }, out ratio, out err);
        Near(ratio, 2.2, 1e-6, "median of two is the upper one");
        Near(err, 1 - 2 / 2.2, 1e-6, "its deviation");
        TakeforgeStats.LengthFit(new float[0], out ratio, out err);
        Check(ratio == 1 && float.IsPositiveInfinity(err), "no segments: ratio 1, error infinite");

        object[,] upto = { { 1.23456, 3, "1.235" }, { 30.0, 3, "30" }, { 0.1, 2, "0.1" }, { 2.5, 0, "3" }, { double.NaN, 2, "NaN" } };
        for (int i = 0; i < upto.GetLength(0); i++)
            Equal(TakeforgeStats.Upto((double)upto[i, 0], (int)upto[i, 1]), (string)upto[i, 2], "Upto " + upto[i, 0]);
        Equal(TakeforgeStats.Fixed(2, 2), "2.00", "Fixed keeps its zeros");
    }

    static void BoneParents()
    {
        scope = "parents";
        var paths = new[] { "", "Hips", "Hips/Spine", "Hips/Spine/Neck/Head", "Hips/LeftUpLeg", "Hips/LeftUpLeg/LeftLeg" };
        Equal(string.Join(",", TakeforgeBones.FileParents(paths)), "-1,0,1,2,1,4", "nearest bone ancestor; top level under the \"\" bone");
        Equal(string.Join(",", TakeforgeBones.FileParents(new[] { "Hips", "Hips/Spine", "Other" })), "-1,0,-1", "no \"\" bone: top level has none");
        Equal(string.Join(",", TakeforgeBones.FileParents(new[] { "Hips", "Hips/Spine", "Hips" })), "-1,2,-1", "the last bone with a path counts");
        Equal(string.Join(",", TakeforgeBones.FileParents(new[] { "" })), "-1", "the \"\" bone is not its own parent");
        Equal(string.Join(",", TakeforgeBones.FileParents(new[] { "", "Props/Sword" })), "-1,-1", "a nested path without bone ancestors has none");
        var order = TakeforgeBones.DepthOrder(new[] { "A/B/C", "A", "", "A/B" });
        Equal(string.Join(",", order), "2,1,3,0", "depth order");
    }

    static void JsonReader()
    {
        scope = "json";
        var v = (Dictionary<string, object>)TakeforgeJson.Parse(" {\"a\":[1,-2.5e-3,[]],\"s\":\"x\\\"\\u00e9\\n\",\"t\":true,\"n\":null} ");
        var a = (List<object>)v["a"];
        Check(a.Count == 3 && (double)a[0] == 1 && (double)a[1] == -0.0025 && ((List<object>)a[2]).Count == 0, "numbers and nested arrays");
        Equal((string)v["s"], "x\"é\n", "escapes");
        Check((bool)v["t"] && v["n"] == null, "literals");
        foreach (var bad in new[] { "", "{", "{\"a\":1,}", "[1 2]", "{\"a\":tru}", "\"open", "{} x", "[1.2.3]" })
            Throws<FormatException>(() => TakeforgeJson.Parse(bad), null, "refuses " + bad);
    }

    // ---- binding file bones to a model -------------------------------------------------------

    static Transform Node(Transform parent, string name, Vector3 local)
    {
        var t = new GameObject(name).transform;
        if (parent != null) t.SetParent(parent, false);
        t.localPosition = local;
        return t;
    }

    /// <summary>The hand-written clip's body as a model: bone names passed through `rename`, under `wrapper` when given.</summary>
    static Transform Model(Func<string, string> rename = null, string wrapper = null, float scale = 1, float footScale = 1)
    {
        rename = rename ?? (n => n);
        var root = new GameObject("Hero").transform;
        var top = wrapper == null ? root : Node(root, wrapper, Vector3.zero);
        var hips = Node(top, rename("Hips"), new Vector3(0, 0.95f, 0.01f) * scale);
        var spine = Node(hips, rename("Spine"), new Vector3(0, 0.12f, 0) * scale);
        var neck = Node(spine, rename("Neck"), Vector3.zero);
        Node(neck, rename("Head"), new Vector3(0, 0.45f, 0.02f) * scale);
        var upLeg = Node(hips, rename("LeftUpLeg"), new Vector3(-0.09f, -0.05f, 0) * scale);
        var leg = Node(upLeg, rename("LeftLeg"), new Vector3(0, -0.42f, 0) * scale);
        var foot = Node(leg, rename("LeftFoot"), new Vector3(0, -0.4f, -0.02f) * scale * footScale);
        foot.localRotation = new Quaternion(0.130526f, 0, 0, 0.991445f);
        return root;
    }

    static Avatar Human(Transform root, params string[] humanAndBone)
    {
        var bones = new HumanBone[humanAndBone.Length / 2];
        for (int i = 0; i < bones.Length; i++) bones[i] = new HumanBone { humanName = humanAndBone[2 * i], boneName = humanAndBone[2 * i + 1] };
        return AvatarBuilder.BuildHumanAvatar(root.gameObject, new HumanDescription { human = bones });
    }

    static string Bound(TakeforgeBinding binding)
    {
        return string.Join(",", binding.bones.Select(t => t == null ? "-" : t.name));
    }

    static void Binding(string fixture)
    {
        scope = "binding";
        var clip = TakeforgeClip.Parse(File.ReadAllText(fixture));
        var parents = TakeforgeBones.FileParents(clip.bones.Select(b => b.path).ToList());
        Func<Transform, Avatar, TakeforgeBinding> bind = (root, avatar) => TakeforgeBinding.Bind(clip, parents, root, avatar);

        var same = bind(Model(), null);
        Equal(Bound(same), "-,Hips,Spine,Head,LeftUpLeg,LeftLeg,LeftFoot", "same paths (the \"\" bone is the root itself)");
        Check(same.needed == 6 && same.bound == 6 && same.boundByName == 6 && same.boundBySlot == 0, "same paths: counts");
        Near(same.lengthRatio, 1, 1e-5, "same body: length ratio");
        Near(same.lengthErr, 0, 1e-5, "same body: length error");

        // A second "spine" elsewhere keeps the normalised name from deciding: the path does.
        var respelledModel = Model(n => n == "Head" ? "head" : n == "Hips" ? "HIPS" : n + "_");
        Node(respelledModel.Find("HIPS/LeftUpLeg_/LeftLeg_/LeftFoot_"), "spine.", Vector3.zero);
        var respelled = bind(respelledModel, null);
        Equal(Bound(respelled), "-,HIPS,Spine_,head,LeftUpLeg_,LeftLeg_,LeftFoot_", "by normalised path");

        var wrapped = bind(Model(wrapper: "Armature"), null);
        Equal(wrapped.bound, 6, "by exact name below another top node");

        var prefixed = bind(Model(n => "mixamorig:" + n, "Armature"), null);
        Check(prefixed.bound == 0 && prefixed.needed == 6, "other names bind nothing");
        Check(prefixed.lengthRatio == 1 && float.IsPositiveInfinity(prefixed.lengthErr), "nothing bound: no proportions");

        // Two nodes normalise to "leftleg": neither is taken for the file's LeftLeg.
        var twins = Model(n => n == "LeftLeg" ? "Left_Leg" : n, "Armature");
        Node(twins.Find("Armature/Hips/Spine"), "left leg", Vector3.zero);
        var twinBinding = bind(twins, null);
        Equal(Bound(twinBinding), "-,Hips,Spine,Head,LeftUpLeg,-,LeftFoot", "ambiguous normalised name");
        var single = bind(Model(n => n == "LeftLeg" ? "Left_Leg" : n, "Armature"), null);
        Equal(single.bones[5] == null ? "-" : single.bones[5].name, "Left_Leg", "a unique normalised name binds");

        // The avatar's slots bind what names do not, never a transform twice.
        var footL = Model(n => n == "LeftFoot" ? "Foot_L" : n, "Armature");
        Equal(bind(footL, null).bound, 5, "without an avatar the foot stays unbound");
        var bySlot = bind(footL, Human(footL, "Hips", "Hips", "Left Foot", "Foot_L"));
        Equal(Bound(bySlot), "-,Hips,Spine,Head,LeftUpLeg,LeftLeg,Foot_L", "bound by avatar slot (human names normalised)");
        Check(bySlot.boundByName == 5 && bySlot.boundBySlot == 1 && bySlot.bound == 6, "slot counts");
        var taken = bind(footL, Human(footL, "LeftFoot", "LeftLeg"));
        Check(taken.bones[6] == null && taken.boundBySlot == 0, "a slot pointing at a bound transform binds nothing");

        var larger = bind(Model(scale: 1.1f), null);
        Near(larger.lengthRatio, 1.1, 1e-5, "10 % larger: length ratio");
        Near(larger.lengthErr, 0, 1e-5, "10 % larger: uniform");
        // Short segments count (the hips to thigh is 10 cm); a segment of no length on the model does not.
        var shortSegments = Model();
        shortSegments.Find("Hips/Spine").localPosition = new Vector3(0, 0.24f, 0);
        shortSegments.Find("Hips/LeftUpLeg").localPosition = new Vector3(-0.18f, -0.1f, 0);
        Near(bind(shortSegments, null).lengthErr, 1, 1e-5, "two of five segments doubled");
        var flatSpine = Model();
        flatSpine.Find("Hips/Spine").localPosition = Vector3.zero;
        Near(bind(flatSpine, null).lengthErr, 0, 1e-5, "a zero-length segment is left out");
        var longFoot = bind(Model(footScale: 1.5f), null);
        Near(longFoot.lengthRatio, 1, 1e-5, "one long segment: median");
        Near(longFoot.lengthErr, 0.5, 1e-5, "one long segment: p90 deviation");
    }

    // ---- bind check on two bind profiles ----------------------------------------------------

    /// <summary>A Unity model whose skin bind equals the clip's bind, optionally changed per bone.</summary>
    static UnityBindJoint[] SameModel(TakeforgeClip clip, Func<int, UnityBindJoint, UnityBindJoint> change = null)
    {
        var joints = new UnityBindJoint[clip.bones.Count];
        for (int b = 0; b < joints.Length; b++)
        {
            var bone = clip.bones[b];
            joints[b] = new UnityBindJoint
            {
                bindPos = bone.bindPos.Value,
                bindRot = bone.bindRot.Value,
                restPos = bone.modelPos.Value,
                restRot = bone.modelRot.Value,
            };
            if (change != null) joints[b] = change(b, joints[b]);
        }
        return joints;
    }

    static BindCompatibility Assess(TakeforgeClip clip, UnityBindJoint[] unity, int bound = 6, int needed = 6, bool haveModel = true, bool haveBind = true)
    {
        var parents = TakeforgeBones.FileParents(clip.bones.Select(b => b.path).ToList());
        return TakeforgeBindCheck.Assess(clip, haveModel, "Assets/Vire.fbx", bound, needed, parents, haveBind, unity);
    }

    static void BindCheck(string fixture)
    {
        scope = "bind check";
        var clip = TakeforgeClip.Parse(File.ReadAllText(fixture));
        int head = 3, foot = 6;

        var same = Assess(clip, SameModel(clip));
        Equal(same.status, "Compatible bind", "same body");
        Check(same.skinJoints == 7 && same.segments == 6 && same.comparableAxes == 7, "same body counts: " + same.skinJoints + "/" + same.segments + "/" + same.comparableAxes);
        Check(same.maxPositionCm == 0 && same.maxDirectionDegrees == 0 && same.bindScale == 1 && same.p90Proportion == 0, "same body measures nothing");
        Equal(same.bound, 6, "bound");
        Equal(same.required, 6, "required");
        Equal(same.Summary, "Bind check: Compatible bind. Vire → Assets/Vire.fbx. 7 skin joints, 6 segments. Worst joint 0.00 cm (Armature), "
            + "direction 0.00° (Hips), scale ×1.000, p90 proportion difference 0.0%. Worst shared-frame bind rotation 0.00° (Armature, 7 comparable axes).",
            "summary");

        // 10 % larger: only the root at the origin keeps its rest frame, and the scale alone makes it different.
        var larger = Assess(clip, SameModel(clip, (b, j) => { j.bindPos = j.bindPos * 1.1f; j.restPos = j.restPos * 1.1f; return j; }));
        Equal(larger.status, "Different bind", "10 % larger");
        Near(larger.bindScale, 1.1, 1e-5, "bindScale of the larger body");
        Near(larger.maxPositionCm, 0, 1e-3, "positions agree after scaling");
        Equal(larger.comparableAxes, 1, "shared rest frames");

        // Same positions, every bone axis turned (an FBX round trip): compatible, with no axes to compare.
        var turn = Quaternion.AngleAxis(90, new Vector3(1, 0, 0));
        var reoriented = Assess(clip, SameModel(clip, (b, j) => { j.bindRot = j.bindRot * turn; j.restRot = j.restRot * turn; return j; }));
        Equal(reoriented.status, "Compatible bind", "reoriented axes");
        Equal(reoriented.comparableAxes, 0, "reoriented: comparable axes");
        Equal(reoriented.maxAlignedAxisDegrees, 0f, "reoriented: no axis measured");
        Check(reoriented.reason.EndsWith(" Bone axes are reoriented across formats; inspect the fidelity replay for the target pose."),
            "reoriented: " + reoriented.reason);

        // A shared rest frame whose bind rotation differs by 10 degrees.
        var twisted = Assess(clip, SameModel(clip, (b, j) => { if (b == head) j.bindRot = j.bindRot * Quaternion.AngleAxis(10, new Vector3(0, 1, 0)); return j; }));
        Equal(twisted.status, "Different bind", "twisted head");
        Near(twisted.maxAlignedAxisDegrees, 10, 1e-3, "twist angle");
        Equal(twisted.largestAxisBone, "Head", "twisted bone");

        // The head 3 cm forward: position and direction both go beyond their limits.
        var moved = Assess(clip, SameModel(clip, (b, j) => { if (b == head) j.bindPos = j.bindPos + new Vector3(0, 0, 0.03f); return j; }));
        Equal(moved.status, "Different bind", "moved head");
        Equal(moved.farthestJoint, "Head", "farthest joint");
        Near(moved.maxPositionCm, 3, 1e-3, "moved by 3 cm");
        Equal(moved.largestDirection, "Head", "largest direction");
        Near(moved.maxDirectionDegrees, (Math.Atan2(0.05, 0.45) - Math.Atan2(0.02, 0.45)) * 180 / Math.PI, 1e-3, "direction of the neck segment");

        // One of six segments 20 % longer: its index (n - 1) x 0.9 = 4.5 rounds to even (4), so the
        // p90 deviation stays 0; the stretched foot is 8 cm off.
        var stretched = Assess(clip, SameModel(clip, (b, j) =>
        {
            if (b == foot) j.bindPos = clip.bones[5].bindPos.Value + (clip.bones[foot].bindPos.Value - clip.bones[5].bindPos.Value) * 1.2f;
            return j;
        }));
        Near(stretched.bindScale, 1, 1e-6, "median unchanged by one segment");
        Near(stretched.p90Proportion, 0, 1e-6, "p90 index 4.5 rounds to 4");
        Near(stretched.maxPositionCm, 8.01, 1e-3, "stretched foot offset");
        Equal(stretched.status, "Different bind", "stretched foot");

        // Only four measured bones: three segments.
        var few = Assess(clip, SameModel(clip, (b, j) => b < 4 ? j : null));
        Equal(few.status, "Unverified", "few segments");
        Equal(few.segments, 3, "few: segments");
        Equal(few.reason, "Too few comparable skin-bound segments to establish a match.", "few: reason");

        var partly = Assess(clip, SameModel(clip), 5, 6);
        Equal(partly.status, "Unverified", "5 of 6 bound");
        Check(partly.reason.EndsWith(" Fewer than 90% of the original bone paths could be bound."), "partly bound: " + partly.reason);

        var noModel = Assess(clip, new UnityBindJoint[7], haveModel: false);
        Equal(noModel.reason, "Choose your actual model in Target Model and click Apply.", "no model");
        Equal(TakeforgeBindCheck.Assess(clip, true, "", 0, 0, new int[7], true, new UnityBindJoint[7]).Summary,
            "Bind check: Unverified. Vire → no Unity target. Too few comparable skin-bound segments to establish a match.",
            "summary without a target");

        const string noSkin = "This export lacks a measured source skin bind. Re-export the source motion on your actual character.";
        Equal(Assess(clip, SameModel(clip), haveBind: false).reason, noSkin, "no bind data");
        clip.bindFromSkin = 0;
        var unskinned = Assess(clip, SameModel(clip));
        Equal(unskinned.status, "Unverified", "bindFromSkin 0");
        Equal(unskinned.reason, noSkin, "bindFromSkin 0 reason");
    }

    /// <summary>
    /// The Unity model a clip's bind profile describes: its bones at their model-space rest, one skinned
    /// mesh on the root bound at their skin bind poses, and a human avatar from its humanMap.
    /// </summary>
    static Transform ProfileModel(TakeforgeClip profile, out Avatar avatar)
    {
        var root = new GameObject(profile.modelRoot).transform;
        var nodes = new Transform[profile.bones.Count];
        foreach (int b in TakeforgeBones.DepthOrder(profile.bones.Select(x => x.path).ToList()))
        {
            var bone = profile.bones[b];
            if (bone.path.Length == 0) continue;
            var t = root;
            foreach (var part in bone.path.Split('/')) t = t.Find(part) ?? Node(t, part, Vector3.zero);
            // The root stands at the origin, so world space is the model space the profile is written in.
            t.position = bone.modelPos.Value;
            t.rotation = bone.modelRot.Value;
            nodes[b] = t;
        }
        var skinned = Enumerable.Range(0, nodes.Length).Where(b => nodes[b] != null).ToArray();
        var renderer = root.gameObject.AddComponent<SkinnedMeshRenderer>();
        renderer.bones = skinned.Select(b => nodes[b]).ToArray();
        renderer.sharedMesh = new Mesh
        {
            bindposes = skinned.Select(b => Matrix4x4.TRS(profile.bones[b].bindPos.Value, profile.bones[b].bindRot.Value, Vector3.one).inverse)
                .ToArray(),
        };
        avatar = Human(root, profile.humanMap.Where(h => nodes[h.bone] != null)
            .SelectMany(h => new[] { h.human, profile.bones[h.bone].name }).ToArray());
        return root;
    }

    /// <summary>Clip A imported onto the Unity model of clip B's profile, through the importer's binding and bind check.</summary>
    static void AssessOnProfile(string clipFile, string profileFile, string expected)
    {
        scope = "assess";
        var clip = TakeforgeClip.Parse(File.ReadAllText(clipFile));
        Avatar avatar;
        var model = ProfileModel(TakeforgeClip.Parse(File.ReadAllText(profileFile)), out avatar);
        var parents = TakeforgeBones.FileParents(clip.bones.Select(b => b.path).ToList());
        var binding = TakeforgeBinding.Bind(clip, parents, model, avatar);
        var c = TakeforgeBindCheck.AssessModel(clip, model.gameObject, Path.GetFileName(profileFile), model, binding, parents,
            TakeforgeClipPose.HasBind(clip));
        Console.WriteLine(c.Summary);
        Func<float, string> number = v => v.ToString("R", CultureInfo.InvariantCulture);
        Console.WriteLine("bound " + c.bound + " (by name " + binding.boundByName + ", by human bone " + binding.boundBySlot + ") of "
            + c.required + ", skinJoints " + c.skinJoints + ", segments " + c.segments + ", comparableAxes " + c.comparableAxes);
        Console.WriteLine("maxPositionCm " + number(c.maxPositionCm) + " (" + c.farthestJoint + "), maxDirectionDegrees "
            + number(c.maxDirectionDegrees) + " (" + c.largestDirection + "), maxAlignedAxisDegrees " + number(c.maxAlignedAxisDegrees)
            + " (" + c.largestAxisBone + "), bindScale " + number(c.bindScale) + ", p90Proportion " + number(c.p90Proportion));
        Equal(c.status, expected, "status");
    }

    // ---- skin bind poses of a model -----------------------------------------------------------

    static readonly string[] ModelBones = { "Hips", "Hips/Spine", "Hips/Spine/Neck/Head", "Hips/LeftUpLeg", "Hips/LeftUpLeg/LeftLeg",
        "Hips/LeftUpLeg/LeftLeg/LeftFoot" };

    /// <summary>A skinned mesh on `holder` whose bind pose is the bones' pose now.</summary>
    static SkinnedMeshRenderer Skin(Transform root, Transform holder, params string[] bonePaths)
    {
        var renderer = holder.gameObject.AddComponent<SkinnedMeshRenderer>();
        var bones = bonePaths.Select(p => root.Find(p)).ToArray();
        renderer.bones = bones;
        renderer.sharedMesh = new Mesh { bindposes = bones.Select(b => b.worldToLocalMatrix * holder.localToWorldMatrix).ToArray() };
        return renderer;
    }

    static Transform SkinnedModel(float scale = 1)
    {
        var model = Model(scale: scale);
        var body = Node(model, "Body", new Vector3(0, 0, 0.5f));
        body.localRotation = Quaternion.AngleAxis(90, new Vector3(0, 1, 0));
        Skin(model, body, ModelBones);
        return model;
    }

    static void ModelBind(string fixture)
    {
        scope = "model bind";
        var clip = TakeforgeClip.Parse(File.ReadAllText(fixture));
        var model = SkinnedModel();
        // A smaller mesh, found first in the hierarchy, bound while the head was elsewhere: the larger
        // mesh decides first.
        var head = model.Find("Hips/Spine/Neck/Head");
        head.localPosition += new Vector3(0, 0.1f, 0);
        Skin(model, Node(head, "Hat", Vector3.zero), "Hips/Spine/Neck/Head");
        head.localPosition -= new Vector3(0, 0.1f, 0);
        // A mesh whose bind poses do not match its bones is ignored.
        var broken = Node(model, "Broken", Vector3.zero).gameObject.AddComponent<SkinnedMeshRenderer>();
        broken.bones = new[] { model.Find("Hips/Spine/Neck") };
        broken.sharedMesh = new Mesh { bindposes = new[] { Matrix4x4.identity, Matrix4x4.identity } };

        // Away from the origin and out of its rest: the bind poses stay in the root's space, at bind time.
        model.position = new Vector3(1, 0, 2);
        model.rotation = Quaternion.AngleAxis(45, new Vector3(0, 1, 0));
        model.Find("Hips").localPosition += new Vector3(0.2f, 0, 0);
        model.Find("Hips/Spine").localRotation = Quaternion.AngleAxis(30, new Vector3(1, 0, 0));

        var skin = new HashSet<Transform>();
        var binds = TakeforgeModelBind.Compute(model, skin);
        Equal(string.Join(",", skin.Select(t => t.name).OrderBy(n => n)), "Head,Hips,LeftFoot,LeftLeg,LeftUpLeg,Spine", "skin bones");
        for (int b = 1; b < clip.bones.Count; b++)
        {
            var m = binds[model.Find(clip.bones[b].path)];
            Near(TakeforgeModelBind.Position(m), clip.bones[b].bindPos.Value, clip.bones[b].name + " bind position");
            Check(Quaternion.Angle(TakeforgeModelBind.Rotation(m), clip.bones[b].bindRot.Value) < 0.1f, clip.bones[b].name + " bind rotation");
        }
        // Not skinned: the parent's bind pose times its own local pose, or as it stands when the parent has none.
        var neck = binds[model.Find("Hips/Spine/Neck")];
        Near(TakeforgeModelBind.Position(neck), new Vector3(0, 1.07f, 0.01f), "Neck follows the Spine's bind pose");
        Near(TakeforgeModelBind.Position(binds[model.Find("Body")]), new Vector3(0, 0, 0.5f), "Body as it stands");
        Check(Quaternion.Angle(TakeforgeModelBind.Rotation(binds[model.Find("Body")]), Quaternion.AngleAxis(90, new Vector3(0, 1, 0))) < 0.1f,
            "Body rotation as it stands");

        scope = "assess model";
        var parents = TakeforgeBones.FileParents(clip.bones.Select(b => b.path).ToList());
        Func<Transform, BindCompatibility> assess = root =>
        {
            var binding = TakeforgeBinding.Bind(clip, parents, root, null);
            return TakeforgeBindCheck.AssessModel(clip, root.gameObject, "Assets/Hero.fbx", root, binding, parents, true);
        };
        var same = assess(SkinnedModel());
        Equal(same.status, "Compatible bind", "the clip's own body");
        Check(same.skinJoints == 6 && same.segments == 5 && same.comparableAxes == 6 && same.bound == 6 && same.required == 6,
            "own body counts " + same.skinJoints + "/" + same.segments + "/" + same.comparableAxes);
        Near(same.maxPositionCm, 0, 1e-3, "own body: positions");

        var posed = SkinnedModel();
        posed.Find("Hips/Spine").localRotation = Quaternion.AngleAxis(30, new Vector3(1, 0, 0));
        var posedResult = assess(posed);
        Equal(posedResult.status, "Compatible bind", "a model saved out of its bind pose still has the same skin bind");
        Equal(posedResult.comparableAxes, 4, "only the nodes the spine does not move share a rest frame (hips and left leg)");

        // The hips turned a quarter about the vertical with their children turned back, as another
        // exporter may orient them: only the hips lose their shared rest frame.
        var turned = Model();
        var hips = turned.Find("Hips");
        var quarter = Quaternion.AngleAxis(90, new Vector3(0, 1, 0));
        hips.localRotation = quarter;
        foreach (var child in new[] { "Spine", "LeftUpLeg" }.Select(n => turned.Find("Hips/" + n)))
        {
            child.localPosition = Quaternion.Inverse(quarter) * child.localPosition;
            child.localRotation = Quaternion.Inverse(quarter) * child.localRotation;
        }
        Skin(turned, turned, ModelBones);
        var turnedResult = assess(turned);
        Equal(turnedResult.status, "Compatible bind", "turned hips");
        Equal(turnedResult.comparableAxes, 5, "turned hips: rest frames compared in the root's space");

        var larger = assess(SkinnedModel(1.1f));
        Equal(larger.status, "Different bind", "10 % larger");
        Near(larger.bindScale, 1.1, 1e-4, "10 % larger: scale");

        var unskinned = Model();
        var bare = TakeforgeBindCheck.AssessModel(clip, unskinned.gameObject, "Assets/Hero.fbx", unskinned,
            TakeforgeBinding.Bind(clip, parents, unskinned, null), parents, true);
        Check(bare.status == "Unverified" && bare.skinJoints == 0, "no skinned mesh: unverified");
    }

    // ---- posing a model as the clip's frames --------------------------------------------------

    /// <summary>The clip's body under an armature node turned -90 degrees about x at 0.01 scale, as an FBX round trip leaves it.</summary>
    static Transform CentimetreModel()
    {
        var model = Model();
        var hips = model.Find("Hips");
        var armature = Node(model, "Armature", Vector3.zero);
        var turn = Quaternion.AngleAxis(-90, new Vector3(1, 0, 0));
        armature.localRotation = turn;
        armature.localScale = new Vector3(0.01f, 0.01f, 0.01f);
        hips.SetParent(armature, false);
        hips.localPosition = Quaternion.Inverse(turn) * hips.localPosition * 100;
        hips.localRotation = Quaternion.Inverse(turn);
        foreach (var t in hips.GetComponentsInChildren<Transform>(true).Where(t => t != hips)) t.localPosition = t.localPosition * 100;
        return model;
    }

    static Transform TurnedHips()
    {
        var model = Model();
        var quarter = Quaternion.AngleAxis(90, new Vector3(0, 1, 0));
        model.Find("Hips").localRotation = quarter;
        foreach (var child in new[] { "Spine", "LeftUpLeg" }.Select(n => model.Find("Hips/" + n)))
        {
            child.localPosition = Quaternion.Inverse(quarter) * child.localPosition;
            child.localRotation = Quaternion.Inverse(quarter) * child.localRotation;
        }
        return model;
    }

    static readonly string[] BoneNames = { "Hips", "Spine", "Head", "LeftUpLeg", "LeftLeg", "LeftFoot" };

    /// <summary>The model with one skinned mesh on the root, bound as it stands to the clip's bones and `extra` ones.</summary>
    static Transform Skinned(Transform model, params string[] extra)
    {
        Skin(model, model, model.GetComponentsInChildren<Transform>(true).Where(t => BoneNames.Contains(t.name) || extra.Contains(t.name))
            .Select(t => TakeforgeBinding.RelativePath(t, model)).ToArray());
        return model;
    }

    /// <summary>The clip's body saved out of its skin bind pose: the spine and the (skinned, undriven) neck turned.</summary>
    static Transform OutOfBindPose()
    {
        var model = Skinned(Model(), "Neck");
        model.Find("Hips/Spine").localRotation = Quaternion.AngleAxis(30, new Vector3(1, 0, 0));
        model.Find("Hips/Spine/Neck").localRotation = Quaternion.AngleAxis(20, new Vector3(0, 0, 1));
        return model;
    }

    /// <summary>
    /// The clip as baked on the centimetre body: no bone at the armature, whose quarter turn and
    /// scale now sit in the hips' local values; model-space values are the same.
    /// </summary>
    static TakeforgeClip CentimetreClip(string text)
    {
        var clip = TakeforgeClip.Parse(text);
        var turnBack = Quaternion.Inverse(Quaternion.AngleAxis(-90, new Vector3(1, 0, 0)));
        int B = clip.bones.Count;
        var rot = new List<float>();
        for (int k = 0; k < clip.frames; k++)
        {
            for (int b = 1; b < B; b++)
            {
                var q = b == 1 ? turnBack * clip.Rot(k, b) : clip.Rot(k, b);
                rot.AddRange(new[] { q.x, q.y, q.z, q.w });
            }
        }
        clip.rot = rot.ToArray();
        clip.bones.RemoveAt(0);
        clip.bones[0].restRot = turnBack * clip.bones[0].restRot.Value;
        clip.bones[0].restPos = turnBack * clip.bones[0].restPos.Value * 100;
        for (int b = 1; b < clip.bones.Count; b++) clip.bones[b].restPos = clip.bones[b].restPos.Value * 100;
        foreach (var h in clip.humanMap) h.bone--;
        foreach (var track in clip.pos)
        {
            track.bone--;
            for (int k = 0; k < clip.frames; k++)
            {
                var p = TakeforgeClip.Triple(track.data, k) * 100;
                if (track.bone == 0) p = turnBack * p;
                track.data[k * 3] = p.x;
                track.data[k * 3 + 1] = p.y;
                track.data[k * 3 + 2] = p.z;
            }
        }
        return clip;
    }

    /// <summary>The angle between two rotations, stable for small angles (atan2 rather than acos).</summary>
    static double Degrees(Quaternion a, Quaternion b)
    {
        var d = a * Quaternion.Inverse(b);
        double v = Math.Sqrt((double)d.x * d.x + (double)d.y * d.y + (double)d.z * d.z);
        return 2 * Math.Atan2(v, Math.Abs((double)d.w)) * 180 / Math.PI;
    }

    static void Posing(string fixture)
    {
        scope = "posing";
        string text = File.ReadAllText(fixture);
        // An older file: no model-space or bind poses, so the mapping starts from the node rests.
        string older = System.Text.RegularExpressions.Regex.Replace(text, ",\"(modelRot|modelPos|bindRot|bindPos)\":\\[[^\\]]*\\]", "");
        var clip = TakeforgeClip.Parse(text);
        var cases = new[]
        {
            new { name = "the same body: exact copy", clip = clip, model = Model(), exact = true, scale = 1f },
            new { name = "the same body reoriented at the hips", clip = clip, model = Skinned(TurnedHips()), exact = false, scale = 1f },
            new { name = "the same body in centimetres under a turned armature", clip = clip, model = Skinned(CentimetreModel()), exact = false, scale = 1f },
            new { name = "a body 10 % larger", clip = clip, model = Skinned(Model(scale: 1.1f)), exact = false, scale = 1.1f },
            new { name = "an older file on reoriented hips", clip = TakeforgeClip.Parse(older), model = TurnedHips(), exact = false, scale = 1f },
            new { name = "a clip baked in centimetres on the metre body", clip = CentimetreClip(text), model = Skinned(Model()), exact = false, scale = 1f },
            new { name = "the same body saved out of its bind pose", clip = clip, model = OutOfBindPose(), exact = false, scale = 1f },
        };
        // Each bone's rotation away from its rest (its skin bind where it has one), in the root's
        // space, per frame: the same on every body.
        var motion = new Dictionary<string, Quaternion>();
        foreach (var c in cases)
        {
            var paths = c.clip.bones.Select(b => b.path).ToList();
            var parents = TakeforgeBones.FileParents(paths);
            var binding = TakeforgeBinding.Bind(c.clip, parents, c.model, null);
            Equal(binding.bound, 6, c.name + ": bound");
            var binds = TakeforgeModelBind.Compute(c.model, null);
            var rest = binding.bones.Select(t => t == null ? Quaternion.identity : TakeforgeModelBind.Rotation(binds[t])).ToArray();
            var pose = new TakeforgeClipPose(c.clip, parents, TakeforgeBones.DepthOrder(paths), c.model, binding);
            Equal(pose.exact, c.exact, c.name + ": exact copy");
            Near(pose.posScale, c.scale, 1e-4, c.name + ": position scale");
            Check(pose.refPosCm < 0.01f && pose.refDeg < 0.05f, c.name + ": reference poses agree (" + pose.refPosCm + " cm, " + pose.refDeg + " deg)");
            Check(pose.HasCheckData, c.name + ": check data");
            var errors = new List<float>();
            double worstTurn = 0;
            for (int k = 0; k < c.clip.frames; k++)
            {
                pose.Pose(k);
                pose.Measure(k, errors, null);
                for (int b = 0; b < binding.bones.Length; b++)
                {
                    var t = binding.bones[b];
                    if (t == null) continue;
                    var turn = t.rotation * Quaternion.Inverse(rest[b]);
                    string key = t.name + "@" + k;
                    if (c.exact) motion[key] = turn;
                    else worstTurn = Math.Max(worstTurn, Degrees(turn, motion[key]));
                }
            }
            Equal(errors.Count, c.clip.frames * 4, c.name + ": measured joints");
            Check(errors.Max() < 0.001f, c.name + ": check joints reproduced, worst " + errors.Max() + " cm");
            Check(worstTurn < 0.01, c.name + ": bones turn from their rest as on the clip's body, worst " + worstTurn + " deg");
        }
        Check(TakeforgeClipPose.HasBind(clip) && !TakeforgeClipPose.HasModelRest(TakeforgeClip.Parse(older)), "older file lacks the model rest");
    }

    // ---- target export ----------------------------------------------------------------------

    static byte[] Glb(int declaredExtra = 0)
    {
        var bytes = new byte[20];
        BitConverter.GetBytes(0x46546c67u).CopyTo(bytes, 0);
        BitConverter.GetBytes(2u).CopyTo(bytes, 4);
        BitConverter.GetBytes((uint)(bytes.Length + declaredExtra)).CopyTo(bytes, 8);
        return bytes;
    }

    static void TargetFile()
    {
        scope = "target file";
        foreach (var p in new[] { "a.fbx", "Assets/Hero.FBX", "b.Glb", "c.vrm" }) Check(TakeforgeTargetFile.Supports(p), "supports " + p);
        foreach (var p in new[] { "a.gltf", "a.fbx.meta", "fbx", "", null }) Check(!TakeforgeTargetFile.Supports(p), "refuses " + p);

        string dir = Path.Combine(Path.GetTempPath(), "takeforge-target-" + Guid.NewGuid().ToString("N"));
        Directory.CreateDirectory(dir);
        try
        {
            string glb = Path.Combine(dir, "Hero.glb"), broken = Path.Combine(dir, "Broken.vrm"), fbx = Path.Combine(dir, "Hero.fbx");
            string dest = Path.Combine(dir, "out", "Hero target.glb");
            Directory.CreateDirectory(Path.GetDirectoryName(dest));
            File.WriteAllBytes(glb, Glb());
            File.WriteAllBytes(broken, Glb(4));
            File.WriteAllText(fbx, "not really an fbx");
            File.WriteAllText(Path.Combine(dir, "Hero.gltf"), "{}");

            Throws<InvalidOperationException>(() => TakeforgeTargetFile.Export(Path.Combine(dir, "Missing.glb"), dest, ""),
                "Select the original FBX, VRM or GLB model asset.", "missing source");
            Throws<InvalidOperationException>(() => TakeforgeTargetFile.Export(Path.Combine(dir, "Hero.gltf"), dest, ""),
                "Select the original FBX, VRM or GLB model asset.", "unsupported source");
            Throws<InvalidOperationException>(() => TakeforgeTargetFile.Export(glb, Path.Combine(dir, "HERO.GLB"), ""),
                "Choose a new output file to preserve the source.", "destination is the source");
            Throws<InvalidOperationException>(() => TakeforgeTargetFile.Export(fbx, dest, Path.Combine(dir, "no-blender")),
                "Choose an installed Blender executable to convert this FBX.", "fbx without blender");

            File.WriteAllText(dest, "previous");
            Throws<InvalidOperationException>(() => TakeforgeTargetFile.Export(broken, dest, ""),
                "The exported file is not a complete glTF 2.0 binary.", "length mismatch");
            Equal(File.ReadAllText(dest), "previous", "a refused export leaves the destination");

            TakeforgeTargetFile.Export(glb, dest, "");
            Check(File.ReadAllBytes(dest).SequenceEqual(Glb()), "the GLB is copied onto the destination");
            Equal(Directory.GetFiles(Path.GetDirectoryName(dest)).Length, 1, "no work file left beside the destination");
            Equal(Directory.GetFiles(Path.GetTempPath(), "takeforge-*.py").Length, 0, "no script left in the temp folder");
        }
        finally
        {
            Directory.Delete(dir, true);
        }
    }

    static void TargetFbx(string blender, string dir)
    {
        scope = "target fbx";
        // Quotes and spaces in the paths survive the command line Blender is started with.
        string source = Path.Combine(dir, "in \"q\" models", "rigged.fbx");
        string output = Path.Combine(dir, "out \"q\" files", "Hero target.glb");
        Directory.CreateDirectory(Path.GetDirectoryName(source));
        Directory.CreateDirectory(Path.GetDirectoryName(output));
        File.Copy(Path.Combine(dir, "rigged.fbx"), source, true);
        if (File.Exists(output)) File.Delete(output);
        TakeforgeTargetFile.Export(source, output, blender);
        Check(TakeforgeTargetFile.IsCompleteGlb(output), "the rigged FBX becomes a complete GLB");
        Equal(Directory.GetFiles(Path.GetDirectoryName(output)).Length, 1, "only the GLB is left beside it");

        string refused = Path.Combine(dir, "plain.glb");
        if (File.Exists(refused)) File.Delete(refused);
        Throws<InvalidOperationException>(() => TakeforgeTargetFile.Export(Path.Combine(dir, "plain.fbx"), refused, blender),
            "Blender could not convert this FBX (exit 1). Open the source in Blender to inspect it.", "an FBX without an armature");
        Check(!File.Exists(refused), "no file for the refused FBX");
        Equal(Directory.GetFiles(dir, ".takeforge-*").Length, 0, "no work files left");
        Equal(Directory.GetFiles(Path.GetTempPath(), "takeforge-*.py").Length, 0, "no scripts left in the temp folder");
    }

    // ---- the hand-written clip --------------------------------------------------------------

    static void Fixture(string path)
    {
        scope = "fixture";
        string text = File.ReadAllText(path);
        var clip = TakeforgeClip.Parse(text);
        Equal(clip.Problem(), null, "importable");
        Equal(clip.format, "takeforge.anim/1", "format");
        Equal(clip.name, "walk_take", "name");
        Equal(clip.character, "Vire", "character");
        Equal(clip.modelRoot, "Armature", "modelRoot");
        Equal(clip.sourceJson, "{\"file\":\"walk.bvh\",\"trim\":[10,12],\"recipe\":null}", "sourceJson");
        Equal(clip.frameTime, 1 / 30.0, "frameTime unrounded");
        Equal(clip.fps, 30.0, "fps");
        Equal(clip.frames, 3, "frames");
        Equal(clip.firstSourceFrame, 10, "firstSourceFrame");
        Equal(clip.bindFromSkin, 7, "bindFromSkin");

        Equal(string.Join("|", clip.bones.Select(b => b.path)),
            "|Hips|Hips/Spine|Hips/Spine/Neck/Head|Hips/LeftUpLeg|Hips/LeftUpLeg/LeftLeg|Hips/LeftUpLeg/LeftLeg/LeftFoot", "bone paths");
        Equal(string.Join("|", clip.bones.Select(b => b.name)), "Armature|Hips|Spine|Head|LeftUpLeg|LeftLeg|LeftFoot", "bone names");
        Check(clip.bones.All(b => b.root == "Armature"), "bone roots");
        var leftFoot = clip.bones[6];
        var footRest = new Quaternion(0.130526f, 0, 0, 0.991445f);
        Near(leftFoot.restRot.Value, footRest, "LeftFoot restRot");
        Near(leftFoot.restPos.Value, new Vector3(0, -0.4f, -0.02f), "LeftFoot restPos (local)");
        Near(leftFoot.modelRot.Value, footRest, "LeftFoot modelRot");
        Near(leftFoot.modelPos.Value, new Vector3(-0.09f, 0.08f, -0.01f), "LeftFoot modelPos (model space)");
        Near(leftFoot.bindRot.Value, footRest, "LeftFoot bindRot");
        Near(leftFoot.bindPos.Value, new Vector3(-0.09f, 0.08f, -0.01f), "LeftFoot bindPos");
        Near(clip.bones[2].restPos.Value, new Vector3(0, 0.12f, 0), "Spine restPos is local");
        Near(clip.bones[2].modelPos.Value, new Vector3(0, 1.07f, 0.01f), "Spine modelPos is in model space");

        Equal(string.Join(",", clip.humanMap.Select(h => h.human + ":" + h.bone)),
            "Hips:1,Spine:2,Head:3,LeftUpperLeg:4,LeftLowerLeg:5,LeftFoot:6", "humanMap");

        Equal(clip.rot.Length, 3 * 7 * 4, "rot length");
        Near(clip.Rot(0, 2), Quaternion.identity, "Spine, frame 0");
        Near(clip.Rot(1, 2), new Quaternion(0.087156f, 0, 0, 0.996195f), "Spine, frame 1 (frame-major, bone-minor)");
        Near(clip.Rot(2, 2), new Quaternion(0.173648f, 0, 0, 0.984808f), "Spine, frame 2");
        Near(clip.Rot(2, 3), new Quaternion(0, 0.087156f, 0, 0.996195f), "Head, frame 2");
        Near(clip.Rot(1, 6), footRest, "LeftFoot, frame 1");

        Equal(clip.pos.Count, 2, "position tracks");
        Equal(clip.pos[0].bone, 1, "first track: Hips");
        Near(TakeforgeClip.Triple(clip.pos[0].data, 1), new Vector3(0.1f, 0.94f, 0.01f), "Hips local position, frame 1");
        Equal(clip.pos[1].bone, 6, "second track: LeftFoot");
        Near(TakeforgeClip.Triple(clip.pos[1].data, 1), new Vector3(0, -0.39f, -0.02f), "LeftFoot local position, frame 1");
        Near(TakeforgeClip.Triple(clip.pos[1].model, 2), new Vector3(0.11f, 0.08f, -0.008f), "LeftFoot model position, frame 2");

        Equal(string.Join("|", clip.checkJoints), "Hips|Hips/Spine/Neck/Head|Hips/LeftUpLeg/LeftLeg/LeftFoot|Hips/LeftUpLeg/LeftLeg", "checkJoints");
        Equal(string.Join("|", clip.checkSlots), "Hips|Head|LeftFoot|LeftLeg", "checkSlots");
        Equal(clip.check.Length, 3 * 4 * 3, "check length");
        Near(TakeforgeClip.Triple(clip.check, 1 * 4 + 1), new Vector3(0.1f, 1.499691f, 0.107838f), "Head check position, frame 1");
        Near(TakeforgeClip.Triple(clip.check, 2 * 4 + 2), new Vector3(0.11f, 0.08f, -0.008f), "LeftFoot check position, frame 2");

        Equal(clip.labels.Count, 5, "labels as written");
        var grab = clip.labels[2];
        Check(grab.label == "Grab" && grab.f0 == 12 && grab.f1 == 20 && grab.note == "café cup" && grab.origin == "auto" && grab.hand == "R",
            "Grab label read back");
        Near(grab.t, 0.4, 1e-12, "Grab t");
        Near(grab.tEnd, 0.666667, 1e-12, "Grab tEnd");
        Equal(string.Join(",", clip.contacts.Select(c => c.foot + c.f0 + "-" + c.f1)), "L0-9,R9-10,L12-14,R13-14", "contacts as written");

        // The clip covers take frames 10..12; labels and contacts are cut to it.
        var regions = TakeforgeLabelRange.Regions(clip, 0.05f);
        Equal(string.Join(",", regions.Select(r => r.label + ":" + r.startFrame + "-" + r.endFrame)), "Walk:0-1,Grab:2-2,Turn:1-1", "regions in the clip");
        Near(regions[0].startTime, 0, 1e-6, "Walk starts at the clip start");
        Near(regions[0].endTime, 0.05, 1e-6, "times are clip frames x frame time, not the file's t");
        Near(regions[1].startTime, 0.1, 1e-6, "Grab start time");
        Check(regions[1].note == "café cup" && regions[1].origin == "auto" && regions[1].hand == "R", "Grab note, origin, hand");
        var contacts = TakeforgeLabelRange.Contacts(clip);
        Equal(string.Join(",", contacts.Select(c => c.foot + c.startFrame + "-" + c.endFrame)), "R0-0,L2-2", "contacts in the clip");

        Refusals(text);
        Vectors(text);
        AnyClip(clip, text);
    }

    static void Refusals(string text)
    {
        scope = "refusals";
        Func<string, string, string> edit = (from, to) =>
        {
            Check(text.Contains(from), "fixture holds " + from);
            return text.Replace(from, to);
        };
        string[,] cases = {
            { "\"rot\":[0,0,0,1,", "\"rot\":[0,0,1,", "Takeforge: 3 frames x 7 bones does not match the rotation data" },
            { "\"frames\":3", "\"frames\":0", "Takeforge: 0 frames x 7 bones does not match the rotation data" },
            { "\"frames\":3", "\"frames\":4", "Takeforge: 4 frames x 7 bones does not match the rotation data" },
            { "takeforge.anim/1", "takeforge.anim/2", "Takeforge: unknown format (expected takeforge.anim/1)" },
            { "\"bones\":", "\"skeleton\":", "Takeforge: unknown format (expected takeforge.anim/1)" },
            { "\"rot\":", "\"rotations\":", "Takeforge: unknown format (expected takeforge.anim/1)" },
        };
        for (int i = 0; i < cases.GetLength(0); i++)
            Equal(TakeforgeClip.Parse(edit(cases[i, 0], cases[i, 1])).Problem(), cases[i, 2], cases[i, 0] + " -> " + cases[i, 1]);
        Throws<FormatException>(() => TakeforgeClip.Parse(text.Substring(0, text.Length / 2)), null, "a cut file is unreadable");
        Throws<FormatException>(() => TakeforgeClip.Parse("[1,2]"), null, "a file that is not an object is unreadable");
    }

    static void Vectors(string text)
    {
        scope = "vectors";
        // A vector member counts only with exactly its length; missing members read as empty or zero.
        var clip = TakeforgeClip.Parse(text
            .Replace("\"restPos\":[0,0.12,0]", "\"restPos\":[0,0.12]")
            .Replace("\"bindRot\":[0.130526,0,0,0.991445]", "\"bindRot\":[0.130526,0,0,0.991445,0]")
            .Replace("\"character\":\"Vire\",", "")
            .Replace("\"firstSourceFrame\":10,", ""));
        Check(!clip.bones[2].restPos.HasValue, "a 2-number restPos is absent");
        Check(!clip.bones[6].bindRot.HasValue, "a 5-number bindRot is absent");
        Check(clip.bones[6].restRot.HasValue && clip.bones[2].modelPos.HasValue, "the others stay");
        Equal(clip.character, "", "missing character");
        Equal(clip.firstSourceFrame, 0, "missing firstSourceFrame");
        Equal(TakeforgeLabelRange.Regions(clip, 0.05f).Count, 1, "from take frame 0, only Region (2-5) reaches frames 0..2");
    }

    // ---- rules every baked clip keeps --------------------------------------------------------

    static bool Compact(string text)
    {
        bool inString = false;
        for (int i = 0; i < text.Length; i++)
        {
            char c = text[i];
            if (inString)
            {
                if (c == '\\') i++;
                else if (c == '"') inString = false;
            }
            else if (c == '"') inString = true;
            else if (char.IsWhiteSpace(c)) return false;
        }
        return true;
    }

    static bool SixDecimals(double v)
    {
        double scaled = v * 1e6;
        return Math.Abs(scaled - Math.Round(scaled)) <= 1e-6 + Math.Abs(scaled) * 1e-12;
    }

    static void AllSixDecimals(object node, string what)
    {
        var list = node as List<object>;
        if (list == null) return;
        int bad = list.Count(v => !(v is double) || !SixDecimals((double)v));
        Check(bad == 0, what + ": " + bad + " numbers not rounded to 6 decimals");
    }

    static void AnyClip(TakeforgeClip clip, string text)
    {
        scope = "clip";
        Equal(clip.Problem(), null, "importable");
        if (clip.Problem() != null) return;
        int F = clip.frames, B = clip.bones.Count, C = clip.checkJoints.Count;
        Check(clip.frameTime > 0, "frameTime positive");
        Near(clip.fps, Math.Floor(1 / clip.frameTime * 1e6 + 0.5) / 1e6, 1e-9, "fps = 1 / frameTime, 6 decimals");
        Equal(clip.modelRoot, clip.bones[0].root, "modelRoot is bone 0's root");

        var raw = (Dictionary<string, object>)TakeforgeJson.Parse(text);
        Equal(string.Join(",", raw.Keys), "format,generator,name,created,character,modelRoot,frameTime,fps,frames,firstSourceFrame,bones,"
            + "humanMap,bindFromSkin,rot,pos,checkJoints,checkSlots,check,labels,contacts,sourceJson", "members in order");
        Equal((string)raw["generator"], "Takeforge", "generator");
        Check(System.Text.RegularExpressions.Regex.IsMatch((string)raw["created"], @"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$"), "created is ISO 8601 UTC with milliseconds");
        Check(Compact(text), "compact JSON: no white space outside strings");
        AllSixDecimals(raw["rot"], "rot");
        AllSixDecimals(raw["check"], "check");
        foreach (var track in ((List<object>)raw["pos"]).Cast<Dictionary<string, object>>())
        {
            AllSixDecimals(track["data"], "pos data");
            AllSixDecimals(track["model"], "pos model");
        }
        foreach (var bone in ((List<object>)raw["bones"]).Cast<Dictionary<string, object>>())
            foreach (var member in new[] { "restRot", "restPos", "modelRot", "modelPos", "bindRot", "bindPos" })
                AllSixDecimals(bone[member], (string)bone["name"] + " " + member);
        foreach (var label in ((List<object>)raw["labels"]).Cast<Dictionary<string, object>>())
            AllSixDecimals(new List<object> { label["t"], label["tEnd"] }, "label times");

        var paths = new HashSet<string>(clip.bones.Select(b => b.path));
        foreach (var bone in clip.bones)
        {
            Check(bone.restRot.HasValue && bone.restPos.HasValue && bone.modelRot.HasValue && bone.modelPos.HasValue
                && bone.bindRot.HasValue && bone.bindPos.HasValue, bone.name + ": all six rest and bind vectors");
            if (bone.path.Length == 0) Equal(bone.root, bone.name, "a top-level bone is its own root");
            else Check(bone.path.EndsWith(bone.name), bone.name + ": its path ends with its name");
        }
        Check(clip.humanMap.All(h => h.bone >= 0 && h.bone < B && h.human.Length > 0), "humanMap indices valid");
        Check(clip.bindFromSkin >= 0 && clip.bindFromSkin <= B, "bindFromSkin counts bones");

        for (int b = 0; b < B; b++)
        {
            for (int k = 0; k < F; k++)
            {
                var q = clip.Rot(k, b);
                float norm = (float)Math.Sqrt(Quaternion.Dot(q, q));
                if (Math.Abs(norm - 1) > 1e-5) { Check(false, clip.bones[b].name + " frame " + k + ": rotation not unit (" + norm + ")"); break; }
                if (k > 0 && Quaternion.Dot(q, clip.Rot(k - 1, b)) < 0) { Check(false, clip.bones[b].name + " frame " + k + ": sign flip kept"); break; }
            }
        }

        int previous = -1;
        foreach (var track in clip.pos)
        {
            Check(track.bone > previous && track.bone < B, "tracks in bone order, valid bones");
            previous = track.bone;
            Equal(track.data.Length, F * 3, clip.bones[Math.Min(track.bone, B - 1)].name + " track data");
            Equal(track.model.Length, F * 3, clip.bones[Math.Min(track.bone, B - 1)].name + " track model");
            var rest = clip.bones[track.bone].restPos.Value;
            bool moves = Enumerable.Range(0, F).Any(k =>
            {
                var p = TakeforgeClip.Triple(track.data, k);
                // Moving is decided before rounding to 6 decimals: allow for that rounding here.
                return Math.Abs(p.x - rest.x) > 8e-6 || Math.Abs(p.y - rest.y) > 8e-6 || Math.Abs(p.z - rest.z) > 8e-6;
            });
            Check(moves, clip.bones[track.bone].name + " has a track but never leaves its rest position");
        }

        Equal(clip.checkSlots.Count, C, "one slot per check joint");
        Equal(clip.check.Length, F * C * 3, "check length");
        Check(clip.checkJoints.All(paths.Contains), "check joints are bone paths");

        float dt = (float)clip.frameTime;
        foreach (var r in TakeforgeLabelRange.Regions(clip, dt))
        {
            Check(0 <= r.startFrame && r.startFrame <= r.endFrame && r.endFrame < F, r.label + ": region inside the clip");
            Near(r.startTime, r.startFrame * dt, 1e-6, r.label + " start time");
        }
        foreach (var c in TakeforgeLabelRange.Contacts(clip))
            Check((c.foot == "L" || c.foot == "R") && 0 <= c.startFrame && c.startFrame <= c.endFrame && c.endFrame < F, "contact inside the clip");
        Check(clip.labels.All(l => l.label.Length > 0), "an empty label is written as Region");
    }

    // ---- the files the package carries -------------------------------------------------------

    static string Asmdef(string name, string[] references, string[] platforms)
    {
        Func<string[], string> list = items => items.Length == 0 ? "[]"
            : "[\n" + string.Join(",\n", items.Select(i => "        \"" + i + "\"")) + "\n    ]";
        var members = new[]
        {
            "\"name\": \"" + name + "\"",
            "\"rootNamespace\": \"TakeforgeImport\"",
            "\"references\": " + list(references),
            "\"includePlatforms\": " + list(platforms),
            "\"excludePlatforms\": []",
            "\"allowUnsafeCode\": false",
            "\"overrideReferences\": false",
            "\"precompiledReferences\": []",
            "\"autoReferenced\": true",
            "\"defineConstraints\": []",
            "\"versionDefines\": []",
            "\"noEngineReferences\": false",
        };
        return "{\n" + string.Join(",\n", members.Select(m => "    " + m)) + "\n}\n";
    }

    static void Carried(string assets)
    {
        scope = "carried";
        string root = Path.Combine(assets, "Takeforge");
        var files = new[] { "README.txt", "Editor/Takeforge.Editor.asmdef", "Editor/TakeforgeAnimImporter.cs",
            "Runtime/Takeforge.Runtime.asmdef", "Runtime/TakeforgeLabels.cs", "Editor/TakeforgeBindInspector.cs" };
        foreach (var f in files)
        {
            var bytes = File.ReadAllBytes(Path.Combine(root, f));
            Check(!bytes.Contains((byte)'\r'), f + ": LF line ends only");
            Check(bytes.Length > 0 && bytes[bytes.Length - 1] == '\n', f + ": ends with a line end");
            Check(!(bytes.Length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF), f + ": no byte order mark");
            Check(!Encoding.UTF8.GetString(bytes).Contains("\t"), f + ": no tabs");
        }
        Equal(File.ReadAllText(Path.Combine(root, "Editor/Takeforge.Editor.asmdef")),
            Asmdef("Takeforge.Editor", new[] { "Takeforge.Runtime" }, new[] { "Editor" }), "editor assembly definition");
        Equal(File.ReadAllText(Path.Combine(root, "Runtime/Takeforge.Runtime.asmdef")),
            Asmdef("Takeforge.Runtime", new string[0], new string[0]), "runtime assembly definition");

        var readme = File.ReadAllText(Path.Combine(root, "README.txt")).Split('\n');
        Equal(readme[0], "Takeforge Unity importer 1.1.0", "README title");
        Equal(readme[1], new string('=', 30), "README underline");
        string body = string.Join("\n", readme);
        int at = -1;
        foreach (var part in new[] { ".tfanim", "Humanoid", "Generic", "\"labels\"", "TakeforgeImport.TakeforgeLabels", "\"fidelity\"",
            "CHECK THE ACTUAL UNITY TARGET", "\"Different bind\"", "\"Unverified\"", "Save applied target for Takeforge",
            "GETTING THE SAME MOTION YOU SAW IN TAKEFORGE", "1. ", "2. ", "3. ", "4. ", "Target Model", "not retargeted" })
        {
            int next = body.IndexOf(part, at + 1, StringComparison.Ordinal);
            Check(next > at, "README says \"" + part + "\" after what comes before it");
            if (next > at) at = next;
        }
    }
}
