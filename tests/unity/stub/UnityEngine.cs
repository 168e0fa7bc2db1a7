// Our own stand-in for the part of the UnityEngine API the Takeforge scripts use, so they
// compile and their pure parts run under mono. Vector and rotation maths are real (written from
// the maths, including matrices), game objects and transforms hold a plain hierarchy with local
// poses, skinned mesh renderers and meshes hold their bones and bind poses, an avatar holds its
// human description; everything else that needs the engine throws.
using System;
using System.Collections.Generic;
using System.Linq;

namespace UnityEngine
{
    public class Object
    {
        public virtual string name { get; set; }

        public static T Instantiate<T>(T original) where T : Object { throw new NotImplementedException(); }
    }

    public class GameObject : Object
    {
        internal readonly List<Component> components = new List<Component>();

        public GameObject(string name)
        {
            this.name = name;
            var t = new Transform();
            t.gameObject = this;
            components.Add(t);
        }

        public Transform transform { get { return (Transform)components[0]; } }
        public T GetComponent<T>() { return components.OfType<T>().FirstOrDefault(); }

        public T AddComponent<T>() where T : Component
        {
            var component = (T)Activator.CreateInstance(typeof(T), true);
            component.gameObject = this;
            components.Add(component);
            return component;
        }
        public T[] GetComponentsInChildren<T>(bool includeInactive) { return transform.GetComponentsInChildren<T>(includeInactive); }
    }

    public class Component : Object
    {
        public GameObject gameObject { get; internal set; }
        /// <summary>A component is named after its game object.</summary>
        public override string name { get { return gameObject.name; } set { gameObject.name = value; } }
        public Transform transform { get { return gameObject.transform; } }
        public T GetComponent<T>() { return gameObject.GetComponent<T>(); }

        /// <summary>Depth first, parents before children, as Unity lists them.</summary>
        public T[] GetComponentsInChildren<T>(bool includeInactive)
        {
            var found = new List<T>();
            Collect(transform, found);
            return found.ToArray();
        }

        static void Collect<T>(Transform t, List<T> found)
        {
            found.AddRange(t.gameObject.components.OfType<T>());
            foreach (var child in t.children) Collect(child, found);
        }
    }

    /// <summary>A node of the hierarchy with its local pose; world values are composed from the parents.</summary>
    public class Transform : Component
    {
        internal readonly List<Transform> children = new List<Transform>();
        Transform parentNode;
        Vector3 localPos = Vector3.zero, scale = Vector3.one;
        Quaternion localRot = Quaternion.identity;

        internal Transform() { }

        public Transform parent { get { return parentNode; } }

        public Vector3 localPosition { get { return localPos; } set { localPos = value; } }
        public Quaternion localRotation { get { return localRot; } set { localRot = value; } }
        public Vector3 localScale { get { return scale; } set { scale = value; } }

        public Quaternion rotation
        {
            get { return parentNode == null ? localRot : parentNode.rotation * localRot; }
            set { localRot = parentNode == null ? value : Quaternion.Inverse(parentNode.rotation) * value; }
        }

        public Vector3 position
        {
            get { return parentNode == null ? localPos : parentNode.TransformPoint(localPos); }
            set { localPos = parentNode == null ? value : parentNode.InverseTransformPoint(value); }
        }

        Vector3 lossyScale
        {
            get
            {
                var s = parentNode == null ? Vector3.one : parentNode.lossyScale;
                return new Vector3(s.x * scale.x, s.y * scale.y, s.z * scale.z);
            }
        }

        public Matrix4x4 localToWorldMatrix
        {
            get
            {
                var local = Matrix4x4.TRS(localPos, localRot, scale);
                return parentNode == null ? local : parentNode.localToWorldMatrix * local;
            }
        }

        public Matrix4x4 worldToLocalMatrix { get { return localToWorldMatrix.inverse; } }

        public Transform Find(string n)
        {
            Transform t = this;
            foreach (var part in n.Split('/'))
            {
                t = t.children.FirstOrDefault(c => c.name == part);
                if (t == null) return null;
            }
            return t;
        }

        public void SetParent(Transform p, bool worldPositionStays)
        {
            if (worldPositionStays) throw new NotImplementedException();
            if (parentNode != null) parentNode.children.Remove(this);
            parentNode = p;
            if (p != null) p.children.Add(this);
        }

        public Vector3 TransformPoint(Vector3 point)
        {
            var s = lossyScale;
            return position + rotation * new Vector3(point.x * s.x, point.y * s.y, point.z * s.z);
        }

        public Vector3 InverseTransformPoint(Vector3 point)
        {
            var s = lossyScale;
            var p = Quaternion.Inverse(rotation) * (point - position);
            return new Vector3(p.x / s.x, p.y / s.y, p.z / s.z);
        }
    }

    public class Behaviour : Component
    {
        public bool enabled { get; set; }
    }

    public class Animator : Behaviour
    {
        public Avatar avatar { get { throw new NotImplementedException(); } }
    }

    public class Renderer : Component
    {
    }

    public class SkinnedMeshRenderer : Renderer
    {
        public Mesh sharedMesh { get; set; }
        public Transform[] bones { get; set; }
    }

    public sealed class Mesh : Object
    {
        public Matrix4x4[] bindposes { get; set; }
    }

    public class ScriptableObject : Object
    {
        public static T CreateInstance<T>() where T : ScriptableObject { throw new NotImplementedException(); }
    }

    public class TextAsset : Object
    {
        public TextAsset(string text) { throw new NotImplementedException(); }
        public string text { get { throw new NotImplementedException(); } }
    }

    public class Avatar : Object
    {
        internal Avatar() { }
        public bool isHuman { get; internal set; }
        public HumanDescription humanDescription { get; internal set; }
    }

    public static class AvatarBuilder
    {
        /// <summary>Keeps the description; a real avatar would also check it against the hierarchy.</summary>
        public static Avatar BuildHumanAvatar(GameObject go, HumanDescription humanDescription)
        {
            return new Avatar { name = go.name, isHuman = true, humanDescription = humanDescription };
        }
    }

    public struct HumanBone
    {
        public string humanName { get; set; }
        public string boneName { get; set; }
    }

    public struct HumanDescription
    {
        public HumanBone[] human;
    }

    public struct HumanPose
    {
        public Vector3 bodyPosition;
        public Quaternion bodyRotation;
        public float[] muscles;
    }

    public class HumanPoseHandler : IDisposable
    {
        public HumanPoseHandler(Avatar avatar, Transform root) { throw new NotImplementedException(); }
        public void GetHumanPose(ref HumanPose humanPose) { throw new NotImplementedException(); }
        public void SetHumanPose(ref HumanPose humanPose) { throw new NotImplementedException(); }
        public void Dispose() { throw new NotImplementedException(); }
    }

    public static class HumanTrait
    {
        public static int MuscleCount { get { throw new NotImplementedException(); } }
        public static string[] MuscleName { get { throw new NotImplementedException(); } }
    }

    public class Motion : Object
    {
    }

    public sealed class AnimationClip : Motion
    {
        public float frameRate { get; set; }
        public void EnsureQuaternionContinuity() { throw new NotImplementedException(); }
    }

    public struct Keyframe
    {
        public Keyframe(float time, float value, float inTangent, float outTangent)
        {
            this.time = time;
            this.value = value;
            this.inTangent = inTangent;
            this.outTangent = outTangent;
        }

        public float time { get; set; }
        public float value { get; set; }
        public float inTangent { get; set; }
        public float outTangent { get; set; }
    }

    public class AnimationCurve
    {
        public AnimationCurve(params Keyframe[] keys) { this.keys = keys; }
        public Keyframe[] keys { get; set; }
    }

    public sealed class AnimationEvent
    {
        public float time { get; set; }
        public string functionName { get; set; }
        public string stringParameter { get; set; }
    }

    public static class Mathf
    {
        public static float Abs(float f) { return Math.Abs(f); }
        public static float Max(float a, float b) { return a > b ? a : b; }
        public static int Clamp(int value, int min, int max) { return value < min ? min : value > max ? max : value; }
        public static int RoundToInt(float f) { return (int)Math.Round(f); }
    }

    public struct Vector3
    {
        public float x, y, z;

        public Vector3(float x, float y, float z)
        {
            this.x = x;
            this.y = y;
            this.z = z;
        }

        public static Vector3 zero { get { return new Vector3(0, 0, 0); } }
        public static Vector3 one { get { return new Vector3(1, 1, 1); } }
        public float sqrMagnitude { get { return x * x + y * y + z * z; } }
        public Vector3 normalized { get { return this * (1 / magnitude); } }
        public static Vector3 Cross(Vector3 a, Vector3 b) { return new Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x); }
        public float magnitude { get { return (float)Math.Sqrt(sqrMagnitude); } }

        public static Vector3 operator +(Vector3 a, Vector3 b) { return new Vector3(a.x + b.x, a.y + b.y, a.z + b.z); }
        public static Vector3 operator -(Vector3 a, Vector3 b) { return new Vector3(a.x - b.x, a.y - b.y, a.z - b.z); }
        public static Vector3 operator *(Vector3 a, float d) { return new Vector3(a.x * d, a.y * d, a.z * d); }
        public static float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
        public static float Distance(Vector3 a, Vector3 b) { return (a - b).magnitude; }

        /// <summary>Unsigned angle in degrees; 0 when either vector is zero.</summary>
        public static float Angle(Vector3 from, Vector3 to)
        {
            double lengths = Math.Sqrt((double)from.sqrMagnitude * to.sqrMagnitude);
            if (lengths == 0) return 0;
            double cos = Math.Max(-1, Math.Min(1, Dot(from, to) / lengths));
            return (float)(Math.Acos(cos) * 180 / Math.PI);
        }

        public override string ToString() { return "(" + x + ", " + y + ", " + z + ")"; }
    }

    public struct Vector4
    {
        public float x, y, z, w;

        public static implicit operator Vector3(Vector4 v) { return new Vector3(v.x, v.y, v.z); }
    }

    public struct Quaternion
    {
        public float x, y, z, w;

        public Quaternion(float x, float y, float z, float w)
        {
            this.x = x;
            this.y = y;
            this.z = z;
            this.w = w;
        }

        public static Quaternion identity { get { return new Quaternion(0, 0, 0, 1); } }

        public static float Dot(Quaternion a, Quaternion b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

        /// <summary>
        /// Angle in degrees of the rotation from a to b (unit quaternions): 2 acos |a . b|, and 0, as in
        /// Unity, when |a . b| is within 1e-6 of 1. That hides the tenth of a degree a quaternion
        /// written with 6 decimals (slightly off unit length) would otherwise show against itself.
        /// </summary>
        public static float Angle(Quaternion a, Quaternion b)
        {
            float dot = Math.Min(1f, Math.Abs(Dot(a, b)));
            return dot > 1f - 0.000001f ? 0 : (float)(2 * Math.Acos(dot) * 180 / Math.PI);
        }

        /// <summary>The conjugate: the inverse of a unit quaternion.</summary>
        public static Quaternion Inverse(Quaternion q) { return new Quaternion(-q.x, -q.y, -q.z, q.w); }

        public static Quaternion operator *(Quaternion a, Quaternion b)
        {
            return new Quaternion(
                a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
                a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x,
                a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
        }

        /// <summary>Rotates v: q v q*.</summary>
        public static Vector3 operator *(Quaternion q, Vector3 v)
        {
            var r = q * new Quaternion(v.x, v.y, v.z, 0) * Inverse(q);
            return new Vector3(r.x, r.y, r.z);
        }

        public static Quaternion AngleAxis(float degrees, Vector3 axis)
        {
            double half = degrees * Math.PI / 360;
            var n = axis * (float)(1 / axis.magnitude);
            float s = (float)Math.Sin(half);
            return new Quaternion(n.x * s, n.y * s, n.z * s, (float)Math.Cos(half));
        }

        /// <summary>The rotation whose z axis is `forward` and whose y axis lies in the plane of `forward` and `upwards`.</summary>
        public static Quaternion LookRotation(Vector3 forward, Vector3 upwards)
        {
            var z = forward.normalized;
            var x = Vector3.Cross(upwards, z).normalized;
            var y = Vector3.Cross(z, x);
            return FromAxes(x, y, z);
        }

        /// <summary>The unit quaternion of the rotation matrix with columns x, y, z.</summary>
        internal static Quaternion FromAxes(Vector3 x, Vector3 y, Vector3 z)
        {
            double trace = x.x + y.y + z.z;
            if (trace > 0)
            {
                double r = Math.Sqrt(1 + trace) * 2;
                return new Quaternion((float)((y.z - z.y) / r), (float)((z.x - x.z) / r), (float)((x.y - y.x) / r), (float)(r / 4));
            }
            if (x.x > y.y && x.x > z.z)
            {
                double r = Math.Sqrt(1 + x.x - y.y - z.z) * 2;
                return new Quaternion((float)(r / 4), (float)((y.x + x.y) / r), (float)((z.x + x.z) / r), (float)((y.z - z.y) / r));
            }
            if (y.y > z.z)
            {
                double r = Math.Sqrt(1 + y.y - x.x - z.z) * 2;
                return new Quaternion((float)((y.x + x.y) / r), (float)(r / 4), (float)((z.y + y.z) / r), (float)((z.x - x.z) / r));
            }
            double w = Math.Sqrt(1 + z.z - x.x - y.y) * 2;
            return new Quaternion((float)((z.x + x.z) / w), (float)((z.y + y.z) / w), (float)(w / 4), (float)((x.y - y.x) / w));
        }

        public override string ToString() { return "(" + x + ", " + y + ", " + z + ", " + w + ")"; }
    }

    /// <summary>A 4x4 matrix acting on column vectors; element (row, column).</summary>
    public struct Matrix4x4
    {
        double[] e;

        double this[int row, int column]
        {
            get { return e == null ? 0 : e[row * 4 + column]; }
        }

        static Matrix4x4 Of(double[] elements) { return new Matrix4x4 { e = elements }; }

        public static Matrix4x4 identity { get { return Of(new double[] { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }); } }

        public Vector4 GetColumn(int index)
        {
            return new Vector4 { x = (float)this[0, index], y = (float)this[1, index], z = (float)this[2, index], w = (float)this[3, index] };
        }

        public static Matrix4x4 TRS(Vector3 pos, Quaternion q, Vector3 s)
        {
            var x = q * new Vector3(s.x, 0, 0);
            var y = q * new Vector3(0, s.y, 0);
            var z = q * new Vector3(0, 0, s.z);
            return Of(new double[] { x.x, y.x, z.x, pos.x, x.y, y.y, z.y, pos.y, x.z, y.z, z.z, pos.z, 0, 0, 0, 1 });
        }

        public static Matrix4x4 operator *(Matrix4x4 lhs, Matrix4x4 rhs)
        {
            var r = new double[16];
            for (int i = 0; i < 4; i++)
                for (int j = 0; j < 4; j++)
                    for (int k = 0; k < 4; k++) r[i * 4 + j] += lhs[i, k] * rhs[k, j];
            return Of(r);
        }

        /// <summary>Gauss-Jordan elimination with partial pivoting.</summary>
        public Matrix4x4 inverse
        {
            get
            {
                var a = new double[4, 8];
                for (int i = 0; i < 4; i++)
                {
                    for (int j = 0; j < 4; j++) a[i, j] = this[i, j];
                    a[i, 4 + i] = 1;
                }
                for (int c = 0; c < 4; c++)
                {
                    int pivot = c;
                    for (int r = c + 1; r < 4; r++) if (Math.Abs(a[r, c]) > Math.Abs(a[pivot, c])) pivot = r;
                    for (int j = 0; j < 8; j++) { var t = a[c, j]; a[c, j] = a[pivot, j]; a[pivot, j] = t; }
                    double d = a[c, c];
                    for (int j = 0; j < 8; j++) a[c, j] /= d;
                    for (int r = 0; r < 4; r++)
                    {
                        if (r == c) continue;
                        double f = a[r, c];
                        for (int j = 0; j < 8; j++) a[r, j] -= f * a[c, j];
                    }
                }
                var inv = new double[16];
                for (int i = 0; i < 4; i++)
                    for (int j = 0; j < 4; j++) inv[i * 4 + j] = a[i, 4 + j];
                return Of(inv);
            }
        }
    }

    public static class Debug
    {
        public static void Log(object message) { throw new NotImplementedException(); }
    }

    public static class JsonUtility
    {
        public static string ToJson(object obj, bool prettyPrint) { throw new NotImplementedException(); }
        public static T FromJson<T>(string json) { throw new NotImplementedException(); }
    }

    public enum RuntimePlatform
    {
        OSXEditor = 0,
        WindowsEditor = 7,
        LinuxEditor = 16,
    }

    public static class Application
    {
        public static RuntimePlatform platform { get { throw new NotImplementedException(); } }
    }

    public class GUIStyle
    {
    }

    public static class GUILayout
    {
        public static bool Button(string text, params GUILayoutOption[] options) { throw new NotImplementedException(); }
    }

    public sealed class GUILayoutOption
    {
    }

    public static class GUIUtility
    {
        public static void ExitGUI() { throw new NotImplementedException(); }
    }

    public abstract class PropertyAttribute : Attribute
    {
    }

    [AttributeUsage(AttributeTargets.Field)]
    public class TooltipAttribute : PropertyAttribute
    {
        public readonly string tooltip;
        public TooltipAttribute(string tooltip) { this.tooltip = tooltip; }
    }

    [AttributeUsage(AttributeTargets.Field)]
    public class TextAreaAttribute : PropertyAttribute
    {
        public readonly int minLines, maxLines;

        public TextAreaAttribute(int minLines, int maxLines)
        {
            this.minLines = minLines;
            this.maxLines = maxLines;
        }
    }
}

namespace UnityEngine.SceneManagement
{
    public struct Scene
    {
    }

    public static class SceneManager
    {
        public static void MoveGameObjectToScene(GameObject go, Scene scene) { throw new NotImplementedException(); }
    }
}
